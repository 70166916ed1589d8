#pragma once
// Wide-string helpers: code-page conversion, ASCII-only case folding, small text utilities.
#include <string>
#include <string_view>

namespace qs {

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
// The system's ANSI code page (1251 on Russian Windows); unmappable characters become '?'.
std::string WideToAnsi(std::wstring_view text);
std::wstring AnsiToWide(std::string_view text);

// Folds only A-Z; every other character, Cyrillic included, stays as it is.
wchar_t AsciiLower(wchar_t c);
std::wstring AsciiLowerCase(std::wstring_view text);
bool AsciiEqualNoCase(std::wstring_view a, std::wstring_view b);

std::wstring ReplaceAll(std::wstring text, std::wstring_view from, std::wstring_view to);
bool Contains(std::wstring_view text, std::wstring_view part);

}  // namespace qs
