#include "sync/profile.h"

#include <algorithm>
#include <memory>

#include "util/text.h"

namespace qs::sync {

namespace {

// Blanks as the profile functions see them: the space, tab, line-break, vertical-tab and form-feed
// controls and Ctrl-Z. Other spaces (the no-break space, the wide ones) are part of a name or value.
bool IsProfileSpace(wchar_t c) { return c == L' ' || (c >= 0x09 && c <= 0x0D) || c == 0x1A; }

std::wstring_view Trim(std::wstring_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsProfileSpace(s[b])) ++b;
    while (e > b && IsProfileSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::wstring Decode(std::string_view bytes, AnsiDecoder decodeAnsi) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
        return text::DecodeUtf16Le(bytes.substr(2));
    return decodeAnsi ? decodeAnsi(bytes) : text::DecodeCp1251(bytes);
}

// Splits off the next line: up to a line feed, or, when the rest holds none, up to a carriage
// return (the profile reader's own rule).
std::wstring_view NextLine(std::wstring_view& rest) {
    size_t end = rest.find(L'\n');
    if (end == std::wstring_view::npos) end = rest.find(L'\r');
    std::wstring_view line = rest.substr(0, end == std::wstring_view::npos ? rest.size() : end);
    rest = end == std::wstring_view::npos ? std::wstring_view() : rest.substr(end + 1);
    return line;
}

}  // namespace

std::wstring FoldName(std::wstring_view name) { return text::FoldCase(name); }

ProfileData ProfileData::Parse(std::string_view bytes, AnsiDecoder decodeAnsi) {
    ProfileData data;
    // Names and values stay where they are in the decoded text; names are folded there in place.
    auto whole = std::make_shared<std::wstring>(Decode(bytes, decodeAnsi));
    // Places in the text are 32-bit: a text that does not fit reads as an empty file.
    if (whole->size() >= kNoValue) whole->clear();
    wchar_t* const base = whole->data();
    std::wstring_view rest = *whole;
    Section* current = nullptr;  // keys before the first section, or in a repeated one, are never read
    bool haveSection = false;
    auto at = [&](std::wstring_view part) { return static_cast<std::uint32_t>(part.data() - base); };
    while (!rest.empty()) {
        std::wstring_view line = Trim(NextLine(rest));
        if (line.empty()) continue;
        if (line[0] == L'[') {
            size_t close = line.rfind(L']');
            if (close != std::wstring_view::npos && close > 0) {
                auto [it, inserted] = data.sections_.try_emplace(FoldName(Trim(line.substr(1, close - 1))));
                current = inserted ? &it->second : nullptr;
                haveSection = true;
                continue;
            }
        }
        if (!haveSection || !current) continue;
        size_t eq = line.find(L'=');
        std::wstring_view name = eq == std::wstring_view::npos ? line : Trim(line.substr(0, eq));
        Key key{at(name), static_cast<std::uint32_t>(name.size()), kNoValue, 0};
        if (eq != std::wstring_view::npos) {
            const std::wstring_view value = Trim(line.substr(eq + 1));
            key.valueAt = at(value);
            key.valueSize = static_cast<std::uint32_t>(value.size());
        }
        wchar_t* folded = base + key.nameAt;
        for (size_t i = 0; i < name.size(); ++i) folded[i] = text::FoldChar(folded[i]);
        current->keys.push_back(key);
    }
    // Sorted by name and then by place, so that the first of equal names is the one kept.
    const std::wstring_view text = *whole;
    auto nameOf = [&](const Key& key) { return text.substr(key.nameAt, key.nameSize); };
    for (auto& [sectionName, section] : data.sections_) {
        std::vector<Key>& keys = section.keys;
        std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
            const int order = nameOf(a).compare(nameOf(b));
            return order != 0 ? order < 0 : a.nameAt < b.nameAt;
        });
        keys.erase(std::unique(keys.begin(), keys.end(),
                               [&](const Key& a, const Key& b) { return nameOf(a) == nameOf(b); }),
                   keys.end());
        keys.shrink_to_fit();
    }
    data.text_ = std::move(whole);
    return data;
}

const ProfileData::Section* ProfileData::FindSection(std::wstring_view name) const {
    auto it = sections_.find(FoldName(Trim(name)));
    return it == sections_.end() ? nullptr : &it->second;
}

const ProfileData::Key* ProfileData::FindKey(std::wstring_view section, std::wstring_view key) const {
    const Section* s = FindSection(section);
    if (!s) return nullptr;
    const std::wstring folded = FoldName(Trim(key));
    auto it = std::lower_bound(s->keys.begin(), s->keys.end(), std::wstring_view(folded),
                               [&](const Key& k, std::wstring_view name) { return NameOf(k) < name; });
    if (it == s->keys.end() || NameOf(*it) != folded) return nullptr;
    return &*it;
}

std::optional<std::wstring> ProfileData::Raw(std::wstring_view section, std::wstring_view key) const {
    const Key* found = FindKey(section, key);
    if (!found || found->valueAt == kNoValue) return std::nullopt;
    return std::wstring(*text_, found->valueAt, found->valueSize);
}

std::wstring ProfileData::ReadString(std::wstring_view section, std::wstring_view key, const std::wstring& def,
                                     size_t maxChars) const {
    std::optional<std::wstring> raw = Raw(section, key);
    std::wstring value = raw ? *raw : def;
    if (raw && value.size() >= 2 && (value[0] == L'"' || value[0] == L'\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    if (value.size() > maxChars) value.resize(maxChars);
    return value;
}

long long ProfileData::ReadInteger(std::wstring_view section, std::wstring_view key, long long def) const {
    long long value = def;
    return text::ParseInteger(ReadString(section, key, L""), value) ? value : def;
}

void ProfileData::ForEachKey(std::wstring_view section, const std::function<void(std::wstring_view)>& visit) const {
    if (const Section* s = FindSection(section))
        for (const Key& key : s->keys)
            if (key.valueAt != kNoValue) visit(NameOf(key));
}

}  // namespace qs::sync
