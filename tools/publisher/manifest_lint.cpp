/*
 * Checks raw manifest bytes for two things the profile reader passes over. EncodingProblem flags
 * text that reads as UTF-8, with or without its byte-order mark, unless a UTF-16LE mark comes
 * first. DuplicateNames decodes the text in the same way as the program, walks it line by line,
 * skipping blanks and ; comments, and reports each section header and each key whose folded name
 * was seen before.
 */
#include "manifest_lint.h"

#include <map>
#include <set>

#include "sync/profile.h"
#include "util/text.h"

namespace qs::publish {

namespace {

bool IsUtf16(std::string_view bytes) { return bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE'; }

// True when bytes hold at least one multi-byte UTF-8 sequence and nothing that is not UTF-8.
bool LooksUtf8(std::string_view bytes) {
    // Lead bytes C2-DF, E0-EF and F0-F4 must be followed by 1, 2 or 3 bytes of the form 10xxxxxx:
    // "é" as C3 A9 passes, while a code page 1251 letter such as E0 followed by an ASCII byte
    // fails at once; pure ASCII returns false.
    bool multiByte = false;
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t extra = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) extra = 1;
        else if (c >= 0xE0 && c <= 0xEF) extra = 2;
        else if (c >= 0xF0 && c <= 0xF4) extra = 3;
        else return false;
        for (size_t k = 1; k <= extra; ++k)
            if (i + k >= bytes.size() || (static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        multiByte = true;
        i += extra + 1;
    }
    return multiByte;
}

std::string Trim(const std::wstring& s) {
    // Trims spaces and tabs and returns the rest as UTF-8; an all-blank string gives empty.
    const size_t b = s.find_first_not_of(L" \t");
    if (b == std::wstring::npos) return "";
    const size_t e = s.find_last_not_of(L" \t");
    return text::EncodeUtf8(s.substr(b, e - b + 1));
}

}  // namespace

std::string EncodingProblem(std::string_view bytes) {
    if (IsUtf16(bytes)) return "";
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF" || LooksUtf8(bytes))
        return "saved as UTF-8 (an editor's re-save?): players' programs read it in their ANSI code page and "
               "see other names; write it anew with scan (UTF-16LE with a byte-order mark when a name is not ASCII)";
    return "";
}

std::vector<std::string> DuplicateNames(std::string_view bytes) {
    // Bytes after an FF FE mark are read as UTF-16LE; anything else is read as code page 1251.
    const std::wstring text = IsUtf16(bytes) ? text::DecodeUtf16Le(bytes.substr(2)) : text::DecodeCp1251(bytes);
    std::vector<std::string> found;
    std::set<std::wstring> sections;
    // Keys are grouped by folded section, so a section given twice shares one set and a key
    // repeated across its two copies is reported as well; keys before any header fall under the
    // empty section.
    std::map<std::wstring, std::set<std::wstring>> keys;
    std::wstring section;
    std::wstring shownSection;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        const size_t first = line.find_first_not_of(L" \t");
        if (first == std::wstring::npos || line[first] == L';') continue;
        if (line[first] == L'[') {
            const size_t close = line.find(L']', first);
            // A header without ']' takes the rest of the line as its name.
            shownSection = line.substr(first + 1, close == std::wstring::npos ? std::wstring::npos : close - first - 1);
            section = sync::FoldName(text::DecodeUtf8(Trim(shownSection)));
            if (!sections.insert(section).second) found.push_back("[" + Trim(shownSection) + "] section given twice");
            continue;
        }
        const size_t eq = line.find(L'=');
        const std::wstring name = line.substr(first, eq == std::wstring::npos ? std::wstring::npos : eq - first);
        if (!keys[section].insert(sync::FoldName(text::DecodeUtf8(Trim(name)))).second)
            found.push_back("[" + Trim(shownSection) + "] " + Trim(name) + " given twice");
    }
    return found;
}

}  // namespace qs::publish
