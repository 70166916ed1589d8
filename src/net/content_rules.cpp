/*
 * Picks a content rule from a file name's extension and judges a downloaded file by its head, its
 * tail and its size. Executables need the MZ mark, and other names outside the known extensions
 * pass. A ZIP must start with a local file header and end with an end record that closes the file
 * exactly. A ZIP with the right start but no such record is reported as cut short rather than
 * foreign.
 */
#include "net/content_rules.h"

namespace qs::net {

namespace {

// suffix is lower-case ASCII; only A-Z of name are folded.
bool EndsWithNoCase(std::wstring_view name, std::wstring_view suffix) {
    if (name.size() < suffix.size()) return false;
    name = name.substr(name.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        // Adding 32 folds only A-Z to lower case, so "NAME.JAR" ends with ".jar", while every
        // other character must match exactly.
        const wchar_t c = name[i] >= L'A' && name[i] <= L'Z' ? static_cast<wchar_t>(name[i] + 32) : name[i];
        if (c != suffix[i]) return false;
    }
    return true;
}

std::uint32_t Le32(std::string_view s, size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}
std::uint32_t Le16(std::string_view s, size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8;
}

constexpr std::string_view kLocalHeader("PK\x03\x04", 4);
constexpr std::string_view kEndRecord("PK\x05\x06", 4);
constexpr std::string_view kZip64Locator("PK\x06\x07", 4);
constexpr size_t kEndRecordSize = 22;

// True when the tail holds an end-of-central-directory record that closes the file exactly
// (its comment reaches the last byte) and whose central directory lies before it.
bool HasEndRecord(std::string_view tail, std::uint64_t size) {
    if (tail.size() < kEndRecordSize) return false;
    const std::uint64_t tailStart = size - tail.size();
    // Scans backwards from the last offset where a whole 22-byte record fits, so the candidate
    // nearest the end, with the shortest comment, is tried first.
    for (size_t p = tail.size() - kEndRecordSize + 1; p-- > 0;) {
        if (tail.compare(p, 4, kEndRecord) != 0) continue;
        const std::uint64_t at = tailStart + p;
        // The comment length at offset 20 must reach exactly the last byte: a record at 1000 with
        // a 10-byte comment fits only a 1032-byte file.
        if (at + kEndRecordSize + Le16(tail, p + 20) != size) continue;
        const std::uint64_t cdSize = Le32(tail, p + 12), cdOffset = Le32(tail, p + 16);
        if (cdOffset == 0xFFFFFFFFu || cdSize == 0xFFFFFFFFu)  // ZIP64: its locator comes first
            return p >= 20 && tail.compare(p - 20, 4, kZip64Locator) == 0;
        // Example: a 50-byte central directory at offset 900 fits an end record at 950 or later.
        return cdOffset + cdSize <= at;
    }
    return false;
}

}  // namespace

ContentRule RuleForName(std::wstring_view fileName) {
    if (EndsWithNoCase(fileName, L".jar") || EndsWithNoCase(fileName, L".zip")) return ContentRule::ZipArchive;
    if (EndsWithNoCase(fileName, L".exe")) return ContentRule::Executable;
    return ContentRule::Any;
}

ContentVerdict CheckContent(ContentRule rule, std::string_view head, std::string_view tail, std::uint64_t size) {
    switch (rule) {
        case ContentRule::Any:
            return ContentVerdict::Whole;
        case ContentRule::Executable:
            return head.substr(0, 2) == "MZ" ? ContentVerdict::Whole : ContentVerdict::Foreign;
        case ContentRule::ZipArchive:
            if (head.substr(0, 4) == kEndRecord)  // an empty archive is its end record alone
                return HasEndRecord(tail, size) && Le16(tail, tail.size() - size + 10) == 0 ? ContentVerdict::Whole
                                                                                             : ContentVerdict::Foreign;
            if (head.substr(0, 4) != kLocalHeader) return ContentVerdict::Foreign;
            return HasEndRecord(tail, size) ? ContentVerdict::Whole : ContentVerdict::CutShort;
    }
    return ContentVerdict::Foreign;
}

}  // namespace qs::net
