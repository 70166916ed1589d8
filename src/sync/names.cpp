/*
 * Checks, shows and encodes the file names a manifest gives. IsPlainFileName rejects names that
 * Windows would read as paths, streams, wildcards or devices. DisplayName escapes control
 * characters for the log, and ModUrl appends a name to a base and folder, percent-encoding its
 * UTF-8 bytes.
 */
#include "sync/names.h"

#include "util/text.h"

namespace qs::sync {

namespace {

bool IsReservedDevice(std::wstring_view name) {
    // The device part is what comes before the first dot, trailing blanks dropped ("nul .txt").
    std::wstring_view base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
    static const wchar_t* const kFixed[] = {L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$"};
    // Only ASCII letters are lowered, so "NUL" and "Nul" both match; for example, "Com1.jar" has
    // the base "com1" and is reserved.
    std::wstring lower(base);
    for (wchar_t& c : lower)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    for (const wchar_t* device : kFixed)
        if (lower == device) return true;
    if (lower.size() == 4 && (lower.compare(0, 3, L"com") == 0 || lower.compare(0, 3, L"lpt") == 0)) {
        wchar_t d = lower[3];
        // COM1-COM9 and LPT1-LPT9; Windows also takes the superscript digits 1, 2 and 3.
        return (d >= L'1' && d <= L'9') || d == 0x00B9 || d == 0x00B2 || d == 0x00B3;
    }
    return false;
}

std::wstring Hex2(unsigned v) {
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    // Two upper-case hex digits of the low byte; for example, 0x1B gives "1B".
    return {kDigits[(v >> 4) & 0xF], kDigits[v & 0xF]};
}

}  // namespace

bool IsPlainFileName(std::wstring_view name) {
    // The length limit counts UTF-16 units as text::Utf16Length measures them.
    if (name.empty() || text::Utf16Length(name) > 255) return false;
    for (wchar_t c : name) {
        if (c < 0x20 || c == 0x7F) return false;
        switch (c) {
            case L'\\': case L'/': case L':': case L'*': case L'?': case L'"': case L'<': case L'>': case L'|':
                return false;
            default:
                break;
        }
    }
    // Any ".." is refused, even one inside a name such as "a..b".
    if (name.find(L"..") != std::wstring_view::npos || name == L".") return false;
    if (name.back() == L'.' || name.back() == L' ') return false;
    return !IsReservedDevice(name);
}

std::wstring DisplayName(std::wstring_view name) {
    std::wstring shown;
    shown.reserve(name.size());
    for (wchar_t c : name) {
        if (c < 0x20 || c == 0x7F)
            shown += L"\\x" + Hex2(c);
        else
            shown += c;
    }
    return shown;
}

std::wstring ModUrl(std::wstring_view base, std::wstring_view folder, std::wstring_view name) {
    std::wstring url(base);
    url += folder;
    for (unsigned char byte : text::EncodeUtf8(name)) {
        // Each UTF-8 byte is checked separately; for example, a space becomes %20 and "é" becomes
        // %C3%A9.
        if (byte <= 0x20 || byte >= 0x7F || byte == '#' || byte == '%')
            url += L"%" + Hex2(byte);
        else
            url += static_cast<wchar_t>(byte);
    }
    return url;
}

}  // namespace qs::sync
