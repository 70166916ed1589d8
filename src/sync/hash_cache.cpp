/*
 * Maps each case-folded path to the stamp and digest the file had when it was hashed, and turns
 * that map into a line-based text form and back. Lookup returns a digest only when the whole stamp
 * matches. Parse rebuilds the map through Remember, so a loaded cache keys its entries the same
 * way a fresh one does.
 */
#include "sync/hash_cache.h"

#include <algorithm>
#include <vector>

#include "util/text.h"

namespace qs::sync {

namespace {

constexpr std::string_view kFormatLine = "quillsync file hashes 2";

std::optional<std::uint64_t> ParseDecimal(std::string_view text) {
    // Each byte becomes one wide character so that the wide-string parser can be reused.
    return text::ParseByteCount(std::wstring(text.begin(), text.end()));
}

}  // namespace

std::optional<crypto::Digest> HashCache::Lookup(const std::wstring& path, const FileStamp& stamp) const {
    auto found = entries_.find(text::FoldCase(path));
    if (found == entries_.end() || !(found->second.stamp == stamp)) return std::nullopt;
    return found->second.digest;
}

void HashCache::Remember(const std::wstring& path, const FileStamp& stamp, const crypto::Digest& digest) {
    // Two paths that differ only in case share one key, and the later call replaces the entry,
    // including its stored spelling.
    entries_[text::FoldCase(path)] = Entry{path, stamp, digest};
}

void HashCache::Merge(const HashCache& other) {
    for (const auto& item : other.entries_) entries_[item.first] = item.second;
}

std::string HashCache::Serialize() const {
    // Sorted, so that the same content always gives the same file.
    std::vector<const Entry*> sorted;
    sorted.reserve(entries_.size());
    for (const auto& item : entries_) sorted.push_back(&item.second);
    // Sorted by the stored path, because the iteration order of unordered_map is unspecified and
    // would make the output vary.
    std::sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) { return a->path < b->path; });
    std::string out(kFormatLine);
    out += '\n';
    for (const Entry* e : sorted) {
        out += std::to_string(e->stamp.size) + ' ' + std::to_string(e->stamp.lastWrite) + ' ' +
               std::to_string(e->stamp.changeTime) + ' ' + std::to_string(e->stamp.volume) + ' ' +
               std::to_string(e->stamp.fileId) + ' ' + text::HexOf(e->digest.data(), e->digest.size()) + ' ' +
               text::EncodeUtf8(e->path) + '\n';
    }
    return out;
}

HashCache HashCache::Parse(std::string_view text) {
    HashCache cache;
    size_t at = text.find('\n');
    // Any other first line, or none at all, gives an empty cache, so a file in an earlier format
    // is simply built again.
    if (at == std::string_view::npos || text.substr(0, at) != kFormatLine) return {};
    ++at;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        // A text whose last line lacks its LF is rejected as a whole, not just that line.
        if (end == std::string_view::npos) return {};  // a cut last line: the file is not whole
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // Six fields separated by single spaces, then the path (which may hold spaces itself).
        std::string_view fields[6];
        size_t from = 0;
        for (std::string_view& field : fields) {
            const size_t space = line.find(' ', from);
            if (space == std::string_view::npos) return {};
            field = line.substr(from, space - from);
            from = space + 1;
        }
        // At least one byte must follow the sixth space, so the path is never empty.
        if (from >= line.size()) return {};
        const auto size = ParseDecimal(fields[0]);
        const auto lastWrite = ParseDecimal(fields[1]);
        const auto changeTime = ParseDecimal(fields[2]);
        const auto volume = ParseDecimal(fields[3]);
        const auto fileId = ParseDecimal(fields[4]);
        crypto::Digest digest{};
        // volume must fit in 32 bits before the cast below, and a single bad field discards the
        // whole cache.
        if (!size || !lastWrite || !changeTime || !volume || *volume > 0xFFFFFFFFu || !fileId ||
            !text::ParseHex(std::wstring(fields[5].begin(), fields[5].end()), digest.data(), digest.size()))
            return {};
        const std::wstring path = text::DecodeUtf8(line.substr(from));
        // A U+FFFD in the decoded path rejects the whole file.
        if (path.find(L'\xFFFD') != std::wstring::npos) return {};
        cache.Remember(path, FileStamp{*size, *lastWrite, *changeTime, static_cast<std::uint32_t>(*volume), *fileId}, digest);
    }
    return cache;
}

}  // namespace qs::sync
