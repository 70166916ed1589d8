/*
 * Cuts a stored keep-list into whole names, then answers whether a name is kept or edits the list.
 * A Splitter is built from the names being asked about. Split walks the text left to right: at
 * each position it takes the longest known name that no '.' follows; otherwise it takes an unknown
 * run up to the first extension end that no '.' follows. IsKept and UpdateKeepList act only on
 * known tokens, so unknown text passes through unchanged.
 */
#include "sync/whitelist.h"

#include <algorithm>

namespace qs::sync {

namespace {

struct Token {
    size_t begin, length;
    bool known;  // one of the candidates
};

class Splitter {
public:
    explicit Splitter(const std::vector<std::wstring>& candidates) {
        for (const auto& c : candidates)
            if (!c.empty()) names_.push_back(c);
        // Longest first, so the first name KnownAt matches at a position is the longest one that
        // fits.
        std::sort(names_.begin(), names_.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
        names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
        for (const wchar_t* e : {L".jar", L".zip", L".litemod", L".disabled", L".cfg", L".txt", L".json", L".toml"})
            extensions_.push_back(e);
        for (const auto& n : names_) {
            size_t dot = n.rfind(L'.');
            // The last dot must not be the first character, and the suffix, dot included, must be
            // 2 to 17 characters long: "x.litemod2" adds ".litemod2", while ".hidden" adds
            // nothing.
            if (dot != std::wstring::npos && dot > 0 && n.size() - dot >= 2 && n.size() - dot <= 17)
                extensions_.push_back(n.substr(dot));
        }
    }

    std::vector<Token> Split(std::wstring_view text) const {
        std::vector<Token> tokens;
        size_t i = 0;
        while (i < text.size()) {
            size_t known = KnownAt(text, i);
            if (known) {
                tokens.push_back({i, known, true});
                i += known;
                continue;
            }
            // UnknownEnd always returns a position past i, so every pass of the loop moves
            // forward.
            size_t end = UnknownEnd(text, i);
            tokens.push_back({i, end - i, false});
            i = end;
        }
        return tokens;
    }

private:
    // For example, "a.jar" at the start of "a.jar.disabled" is followed by '.', so it is not a
    // whole name there.
    static bool EndsName(std::wstring_view text, size_t end) { return end >= text.size() || text[end] != L'.'; }

    size_t KnownAt(std::wstring_view text, size_t at) const {
        for (const auto& n : names_)
            if (text.compare(at, n.size(), n) == 0 && EndsName(text, at + n.size())) return n.size();
        return 0;
    }

    size_t UnknownEnd(std::wstring_view text, size_t at) const {
        size_t best = text.size();
        for (const auto& ext : extensions_) {
            // Each extension is searched from at+1, and only while its matches end before the best
            // end found so far. In "x.jarb.jar" with nothing known, ".jar" at 1 ends at 5 before
            // 'b', so the token is "x.jar".
            for (size_t p = text.find(ext, at + 1); p != std::wstring_view::npos && p + ext.size() < best;
                 p = text.find(ext, p + 1)) {
                if (EndsName(text, p + ext.size())) {
                    best = p + ext.size();
                    break;
                }
            }
        }
        return best;
    }

    std::vector<std::wstring> names_;
    std::vector<std::wstring> extensions_;
};

bool Stands(std::wstring_view text, const std::vector<Token>& tokens, std::wstring_view name) {
    for (const Token& t : tokens)
        if (t.known && text.substr(t.begin, t.length) == name) return true;
    return false;
}

}  // namespace

bool IsKept(std::wstring_view stored, std::wstring_view name, const std::vector<std::wstring>& candidates) {
    if (name.empty()) return false;
    std::vector<std::wstring> all(candidates);
    // The asked name is added so that it splits as a known token even when candidates lack it.
    all.emplace_back(name);
    Splitter splitter(all);
    return Stands(stored, splitter.Split(stored), name);
}

std::wstring UpdateKeepList(std::wstring stored, const std::vector<KeepItem>& items) {
    std::vector<std::wstring> candidates;
    for (const auto& item : items) candidates.push_back(item.name);
    Splitter splitter(candidates);
    for (const KeepItem& item : items) {
        if (item.name.empty()) continue;
        // The text is split again for each item because earlier items change stored. For example,
        // removing "a.jar" from "aa.jara.jar" gives the unknown "aa.jar" and the known "a.jar",
        // which leaves "aa.jar".
        std::vector<Token> tokens = splitter.Split(stored);
        if (item.remove) {
            std::wstring rest;
            for (const Token& t : tokens) {
                std::wstring_view piece = std::wstring_view(stored).substr(t.begin, t.length);
                if (!(t.known && piece == item.name)) rest += piece;
            }
            stored = std::move(rest);
        } else if (!Stands(stored, tokens, item.name)) {
            stored += item.name;
        }
    }
    return stored;
}

}  // namespace qs::sync
