#include "sync/hash_cache.h"

#include <algorithm>
#include <vector>

#include "util/text.h"

namespace qs::sync {

namespace {

constexpr std::string_view kFormatLine = "quillsync file hashes 1";

std::optional<std::uint64_t> ParseDecimal(std::string_view text) {
    return text::ParseByteCount(std::wstring(text.begin(), text.end()));
}

}  // namespace

std::optional<crypto::Digest> HashCache::Lookup(const std::wstring& path, const FileStamp& stamp) const {
    auto found = entries_.find(text::FoldCase(path));
    if (found == entries_.end() || !(found->second.stamp == stamp)) return std::nullopt;
    return found->second.digest;
}

void HashCache::Remember(const std::wstring& path, const FileStamp& stamp, const crypto::Digest& digest) {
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
    std::sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) { return a->path < b->path; });
    std::string out(kFormatLine);
    out += '\n';
    for (const Entry* e : sorted) {
        out += std::to_string(e->stamp.size) + ' ' + std::to_string(e->stamp.lastWrite) + ' ' +
               text::HexOf(e->digest.data(), e->digest.size()) + ' ' + text::EncodeUtf8(e->path) + '\n';
    }
    return out;
}

HashCache HashCache::Parse(std::string_view text) {
    HashCache cache;
    size_t at = text.find('\n');
    if (at == std::string_view::npos || text.substr(0, at) != kFormatLine) return {};
    ++at;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string_view::npos) return {};  // a cut last line: the file is not whole
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        const size_t a = line.find(' ');
        const size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
        const size_t c = b == std::string_view::npos ? b : line.find(' ', b + 1);
        if (c == std::string_view::npos || c + 1 >= line.size()) return {};
        const auto size = ParseDecimal(line.substr(0, a));
        const auto lastWrite = ParseDecimal(line.substr(a + 1, b - a - 1));
        const std::string_view hex = line.substr(b + 1, c - b - 1);
        crypto::Digest digest{};
        if (!size || !lastWrite || !text::ParseHex(std::wstring(hex.begin(), hex.end()), digest.data(), digest.size()))
            return {};
        const std::wstring path = text::DecodeUtf8(line.substr(c + 1));
        if (path.find(L'\xFFFD') != std::wstring::npos) return {};
        cache.Remember(path, FileStamp{*size, *lastWrite}, digest);
    }
    return cache;
}

}  // namespace qs::sync
