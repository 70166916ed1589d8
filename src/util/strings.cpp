/*
 * Code-page conversions go through MultiByteToWideChar and WideCharToMultiByte in two passes: the
 * first measures, the second fills. The remaining helpers fold or compare only ASCII A–Z and do
 * plain substring work.
 */
#include "util/strings.h"

#include <windows.h>

namespace qs {

namespace {

std::wstring ToWide(UINT codePage, std::string_view text) {
    // Empty input returns at once, since the measuring call cannot size zero-length text.
    if (text.empty()) return {};
    int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string FromWide(UINT codePage, std::wstring_view text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view text) { return ToWide(CP_UTF8, text); }
std::string WideToUtf8(std::wstring_view text) { return FromWide(CP_UTF8, text); }
std::string WideToAnsi(std::wstring_view text) { return FromWide(CP_ACP, text); }
std::wstring AnsiToWide(std::string_view text) { return ToWide(CP_ACP, text); }

wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

std::wstring AsciiLowerCase(std::wstring_view text) {
    std::wstring out(text);
    for (auto& c : out) c = AsciiLower(c);
    return out;
}

bool AsciiEqualNoCase(std::wstring_view a, std::wstring_view b) {
    // Texts of different lengths can never match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

std::wstring ReplaceAll(std::wstring text, std::wstring_view from, std::wstring_view to) {
    // An empty from would be found at every position, so the text is returned unchanged.
    if (from.empty()) return text;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::wstring::npos) {
        text.replace(pos, from.size(), to);
        // Skipping past the inserted text keeps it from being searched again: ReplaceAll("aa",
        // "a", "ab") gives "abab".
        pos += to.size();
    }
    return text;
}

bool Contains(std::wstring_view text, std::wstring_view part) {
    // An empty part yields false.
    return !part.empty() && text.find(part) != std::wstring_view::npos;
}

}  // namespace qs
