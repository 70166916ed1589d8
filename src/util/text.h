#pragma once
// Text helpers with no platform header, shared by the program and the publisher tool: the fixed
// code page 1251, UTF-8 and UTF-16LE, the profile functions' case folding and whole numbers.
// A wide string holds UTF-16 units on Windows and code points where wchar_t is 32 bits wide.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qs::text {

// Code page 1251 (Windows Cyrillic): every byte has a character (0x98 reads as U+0098).
std::wstring DecodeCp1251(std::string_view bytes);
// nullopt when a character has no byte in code page 1251.
std::optional<std::string> EncodeCp1251(std::wstring_view text);

// UTF-16LE without a byte-order mark; an odd last byte is dropped.
std::wstring DecodeUtf16Le(std::string_view bytes);
std::string EncodeUtf16Le(std::wstring_view text);

// Malformed UTF-8 becomes U+FFFD.
std::wstring DecodeUtf8(std::string_view bytes);
std::string EncodeUtf8(std::wstring_view text);

// The characters a name takes on Windows (UTF-16 units).
size_t Utf16Length(std::wstring_view text);

// Lower case as the profile functions compare names: the letters up to U+052F (Latin, Greek,
// Cyrillic) as the platform maps them; every other character stays.
wchar_t FoldChar(wchar_t c);
std::wstring FoldCase(std::wstring_view text);

// A whole number as the profile functions' callers read one: an optional sign, decimal or
// 0x-prefixed hexadecimal digits, nothing else; false when it is none or out of range.
bool ParseInteger(std::wstring_view text, long long& value);
// Decimal digits only (a size in bytes): no sign, no blanks, at most 19 digits.
std::optional<std::uint64_t> ParseByteCount(std::wstring_view text);

std::string HexOf(const unsigned char* bytes, size_t size);
// Exactly 2 * size hexadecimal digits, either case.
bool ParseHex(std::wstring_view text, unsigned char* out, size_t size);

}  // namespace qs::text
