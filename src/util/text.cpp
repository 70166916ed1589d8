/*
 * Pure C++ text routines with no platform calls: CP1251, UTF-16LE and UTF-8 conversions between
 * bytes and wide strings, table-driven case folding, integer and byte-count parsing, and hex
 * encoding. kWideIsUtf16 decides whether wchar_t holds UTF-16 units or whole code points.
 * NextCodePoint and AppendCodePoint read and write either form, so the encoders and DecodeUtf8
 * work with both widths. Bad input is handled per function: DecodeUtf8 substitutes U+FFFD,
 * EncodeCp1251 refuses, and the parsers return false or nullopt.
 */
#include "util/text.h"

#include <cerrno>
#include <cwchar>

namespace qs::text {

namespace {

// Code page 1251, bytes 0x80..0xFF.
constexpr char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C,
    0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A,
    0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9,
    0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    // 0xC0..0xFF: А..я
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B,
    0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439,
    0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// The upper-case letters from U+0080 to U+052F and their lower-case forms, as runs of code points
// (every one, or every other one) that move by the same distance: the platform's own table for
// Latin, Greek and Cyrillic, so that names compare as the profile functions compare them.
struct LowerRun {
    // These are the inclusive bounds of a run; a code point c inside them folds only when (c −
    // first) is a multiple of step.
    char32_t first, last;
    // The delta is added to the code point to reach its lower-case form; it is negative where the
    // lower case lies below.
    int delta;
    char32_t step;
};
// The runs are sorted by first, which lets FoldChar stop at the first run that starts above c.
constexpr LowerRun kLowerRuns[] = {
    {0x00C0, 0x00D6, 32, 1},
    {0x00D8, 0x00DE, 32, 1},
    {0x0100, 0x012E, 1, 2},
    {0x0132, 0x0136, 1, 2},
    {0x0139, 0x0147, 1, 2},
    {0x014A, 0x0176, 1, 2},
    {0x0178, 0x0178, -121, 1},
    {0x0179, 0x017D, 1, 2},
    {0x0181, 0x0181, 210, 1},
    {0x0182, 0x0184, 1, 2},
    {0x0186, 0x0186, 206, 1},
    {0x0187, 0x0187, 1, 1},
    {0x0189, 0x018A, 205, 1},
    {0x018B, 0x018B, 1, 1},
    {0x018E, 0x018E, 79, 1},
    {0x018F, 0x018F, 202, 1},
    {0x0190, 0x0190, 203, 1},
    {0x0191, 0x0191, 1, 1},
    {0x0193, 0x0193, 205, 1},
    {0x0194, 0x0194, 207, 1},
    {0x0196, 0x0196, 211, 1},
    {0x0197, 0x0197, 209, 1},
    {0x0198, 0x0198, 1, 1},
    {0x019C, 0x019C, 211, 1},
    {0x019D, 0x019D, 213, 1},
    {0x019F, 0x019F, 214, 1},
    {0x01A0, 0x01A4, 1, 2},
    {0x01A6, 0x01A6, 218, 1},
    {0x01A7, 0x01A7, 1, 1},
    {0x01A9, 0x01A9, 218, 1},
    {0x01AC, 0x01AC, 1, 1},
    {0x01AE, 0x01AE, 218, 1},
    {0x01AF, 0x01AF, 1, 1},
    {0x01B1, 0x01B2, 217, 1},
    {0x01B3, 0x01B5, 1, 2},
    {0x01B7, 0x01B7, 219, 1},
    {0x01B8, 0x01B8, 1, 1},
    {0x01BC, 0x01BC, 1, 1},
    {0x01C4, 0x01C4, 2, 1},
    {0x01C7, 0x01C7, 2, 1},
    {0x01CA, 0x01CA, 2, 1},
    {0x01CD, 0x01DB, 1, 2},
    {0x01DE, 0x01EE, 1, 2},
    {0x01F1, 0x01F1, 2, 1},
    {0x01F4, 0x01F4, 1, 1},
    {0x01F6, 0x01F6, -97, 1},
    {0x01F7, 0x01F7, -56, 1},
    {0x01F8, 0x021E, 1, 2},
    {0x0220, 0x0220, -130, 1},
    {0x0222, 0x0232, 1, 2},
    {0x023A, 0x023A, 10795, 1},
    {0x023B, 0x023B, 1, 1},
    {0x023D, 0x023D, -163, 1},
    {0x023E, 0x023E, 10792, 1},
    {0x0241, 0x0241, 1, 1},
    {0x0243, 0x0243, -195, 1},
    {0x0244, 0x0244, 69, 1},
    {0x0245, 0x0245, 71, 1},
    {0x0246, 0x024E, 1, 2},
    {0x0370, 0x0372, 1, 2},
    {0x0376, 0x0376, 1, 1},
    {0x037F, 0x037F, 116, 1},
    {0x0386, 0x0386, 38, 1},
    {0x0388, 0x038A, 37, 1},
    {0x038C, 0x038C, 64, 1},
    {0x038E, 0x038F, 63, 1},
    {0x0391, 0x03A1, 32, 1},
    {0x03A3, 0x03AB, 32, 1},
    {0x03CF, 0x03CF, 8, 1},
    {0x03D8, 0x03EE, 1, 2},
    {0x03F7, 0x03F7, 1, 1},
    {0x03F9, 0x03F9, -7, 1},
    {0x03FA, 0x03FA, 1, 1},
    {0x03FD, 0x03FF, -130, 1},
    {0x0400, 0x040F, 80, 1},
    {0x0410, 0x042F, 32, 1},
    {0x0460, 0x0480, 1, 2},
    {0x048A, 0x04BE, 1, 2},
    {0x04C0, 0x04C0, 15, 1},
    {0x04C1, 0x04CD, 1, 2},
    {0x04D0, 0x052E, 1, 2},
};

// True for a 16-bit wchar_t, where text holds UTF-16 units and code points above U+FFFF need
// surrogate pairs.
constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

void AppendCodePoint(std::wstring& out, char32_t cp) {
    // For example, U+1F600 minus 0x10000 is 0xF600, which gives the pair D83D and DE00.
    if (kWideIsUtf16 && cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (cp >> 10));
        out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<wchar_t>(cp);
    }
}

// The next code point of text at i (a lone surrogate stands for itself).
char32_t NextCodePoint(std::wstring_view text, size_t& i) {
    char32_t c = static_cast<char32_t>(text[i++]);
    // Only a high surrogate followed by a low one is combined, and i then moves past both.
    if (kWideIsUtf16 && c >= 0xD800 && c <= 0xDBFF && i < text.size()) {
        const char32_t low = static_cast<char32_t>(text[i]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++i;
            return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return c;
}

}  // namespace

std::wstring DecodeCp1251(std::string_view bytes) {
    // Each byte yields exactly one character, so the output has the input's length.
    std::wstring out(bytes.size(), L'\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        // Bytes below 0x80 map to the same value; the rest index the 128-entry table.
        out[i] = b < 0x80 ? static_cast<wchar_t>(b) : static_cast<wchar_t>(kCp1251High[b - 0x80]);
    }
    return out;
}

std::optional<std::string> EncodeCp1251(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        // ASCII passes through; any other character is looked up in the table by a linear scan.
        if (static_cast<char32_t>(c) < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        int found = -1;
        for (int b = 0; b < 128; ++b)
            if (static_cast<char32_t>(kCp1251High[b]) == static_cast<char32_t>(c)) found = b;
        // A character missing from the table makes the whole text unencodable, so nothing partial
        // is returned.
        if (found < 0) return std::nullopt;
        out += static_cast<char>(0x80 + found);
    }
    return out;
}

std::wstring DecodeUtf16Le(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size() / 2);
    // Bytes are read in little-endian pairs; a trailing odd byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        // With a 32-bit wchar_t, a high and low surrogate pair becomes one code point; with a
        // 16-bit wchar_t the units are kept as they are.
        if (!kWideIsUtf16 && unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        out += static_cast<wchar_t>(unit);
    }
    return out;
}

std::string EncodeUtf16Le(std::wstring_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    auto unit = [&](char32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>((u >> 8) & 0xFF);
    };
    // NextCodePoint joins surrogate pairs first, so both widths of wchar_t produce the same bytes;
    // a lone surrogate is written as one unit.
    for (size_t i = 0; i < text.size();) {
        char32_t cp = NextCodePoint(text, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

std::wstring DecodeUtf8(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        // The lead byte sets the number of continuation bytes: 0xxxxxxx none, 110xxxxx one,
        // 1110xxxx two, 11110xxx three. Anything else, such as a stray continuation byte, gives
        // -1.
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // The whole sequence must fit in the remaining bytes.
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < bytes.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char c = static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]);
            if ((c & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values beyond U+10FFFF and surrogate code points. For example,
        // C0 80 decodes to 0, which is below the least value 0x80 for one extra byte.
        if (ok && (cp < kLeast[extra < 0 ? 0 : extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        // Each bad sequence costs one U+FFFD and advances a single byte, so C0 80 gives two
        // replacement characters.
        if (!ok) {
            out += static_cast<wchar_t>(0xFFFD);
            ++i;
            continue;
        }
        AppendCodePoint(out, cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

std::string EncodeUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char32_t cp = NextCodePoint(text, i);
        // For example, U+0416 is below 0x800, so it becomes 0xC0|0x10 = D0 and then 0x80|0x16 =
        // 96.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // A lone surrogate also lands here and gets a three-byte form.
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

size_t Utf16Length(std::wstring_view text) {
    if (kWideIsUtf16) return text.size();
    size_t n = 0;
    // With a 32-bit wchar_t, values above U+FFFF count as two UTF-16 units.
    for (wchar_t c : text) n += (static_cast<std::uint32_t>(c) >> 16) ? 2 : 1;
    return n;
}

wchar_t FoldChar(wchar_t wc) {
    const char32_t c = static_cast<char32_t>(wc);
    // ASCII takes a fast path: only A–Z change, by adding 32.
    if (c < 0x80) return (c >= U'A' && c <= U'Z') ? static_cast<wchar_t>(c + 32) : wc;
    for (const LowerRun& run : kLowerRuns) {
        // c lies below every later run, so no later run can match.
        if (c < run.first) break;
        // For example, the run {0x0100, 0x012E, 1, 2} turns 0x0102 into 0x0103 but leaves 0x0101,
        // whose offset 1 is odd.
        if (c <= run.last && (c - run.first) % run.step == 0) return static_cast<wchar_t>(static_cast<int>(c) + run.delta);
    }
    return wc;
}

std::wstring FoldCase(std::wstring_view text) {
    std::wstring out(text);
    for (wchar_t& c : out) c = FoldChar(c);
    return out;
}

bool ParseInteger(std::wstring_view text, long long& value) {
    if (text.empty()) return false;
    // The copy gives wcstoll a terminated string and makes reading digits[1] safe even when the
    // text is just "0".
    const std::wstring owned(text);
    const wchar_t* begin = owned.c_str();
    const wchar_t* digits = begin + ((owned[0] == L'-' || owned[0] == L'+') ? 1 : 0);
    int base = 10;
    // "0x" or "0X" after the optional sign selects base 16; wcstoll itself accepts that prefix.
    if (digits[0] == L'0' && (digits[1] == L'x' || digits[1] == L'X')) base = 16;
    // Requiring a digit first rejects leading blanks, which wcstoll would skip, and a bare sign.
    if (base == 10 && !(digits[0] >= L'0' && digits[0] <= L'9')) return false;
    wchar_t* end = nullptr;
    errno = 0;
    const long long v = std::wcstoll(begin, &end, base);
    // Fails on overflow, when no digits were consumed, or on any trailing character such as a
    // blank.
    if (errno == ERANGE || end == begin || *end != L'\0') return false;
    value = v;
    return true;
}

std::optional<std::uint64_t> ParseByteCount(std::wstring_view text) {
    // At most 19 digits are allowed: 9999999999999999999 is below 2^64, so n cannot overflow.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    return n;
}

std::string HexOf(const unsigned char* bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // The high nibble comes first, in lower-case digits: byte 0xA5 gives "a5".
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    return out;
}

bool ParseHex(std::wstring_view text, unsigned char* out, size_t size) {
    // Exactly two hex digits per byte are required.
    if (text.size() != size * 2) return false;
    auto nibble = [](wchar_t c) -> int {
        if (c >= L'0' && c <= L'9') return c - L'0';
        if (c >= L'a' && c <= L'f') return c - L'a' + 10;
        if (c >= L'A' && c <= L'F') return c - L'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < size; ++i) {
        const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        // On a bad digit, the bytes before it have already been written to out.
        if (hi < 0 || lo < 0) return false;
        // For example, "Ff" gives 15 << 4 | 15 = 0xFF.
        out[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return true;
}

}  // namespace qs::text
