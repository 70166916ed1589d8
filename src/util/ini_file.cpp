/*
 * IniFile reads and writes one file through the Win32 private-profile functions; ReadInteger and
 * ReadBool build on ReadString, so all three read the same text.
 */
#include "util/ini_file.h"

#include "util/text.h"

#include <windows.h>

#include <cerrno>
#include <cwchar>
#include <vector>

#include "util/errors.h"

namespace qs {

std::wstring IniFile::ReadString(const std::wstring& section, const std::wstring& key, const std::wstring& def,
                                 size_t maxChars) const {
    // One extra slot holds the terminator; the returned n excludes it.
    std::vector<wchar_t> buffer(maxChars + 1);
    DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), def.c_str(), buffer.data(),
                                       static_cast<DWORD>(buffer.size()), path_.c_str());
    return std::wstring(buffer.data(), n);
}

bool ParseInteger(const std::wstring& text, long long& value) { return text::ParseInteger(text, value); }

long long IniFile::ReadInteger(const std::wstring& section, const std::wstring& key, long long def) const {
    long long value = def;
    // An absent key reads as an empty string, which fails to parse and so yields def.
    return ParseInteger(ReadString(section, key, L""), value) ? value : def;
}

bool IniFile::ReadBool(const std::wstring& section, const std::wstring& key, bool def) const {
    // Any non-zero integer reads as true; text that is no integer gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value) const {
    if (!WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), path_.c_str()))
        throw AppError(L"Unable to write to " + path_);
}

}  // namespace qs
