#pragma once
// An INI store over one file, through the platform's profile functions. Every read goes to the
// file on disk; nothing is cached.
#include <string>

namespace qs {

class IniFile {
public:
    explicit IniFile(std::wstring path) : path_(std::move(path)) {}
    const std::wstring& Path() const { return path_; }

    // The value, at most maxChars characters long (the profile functions' truncation).
    std::wstring ReadString(const std::wstring& section, const std::wstring& key, const std::wstring& def,
                            size_t maxChars = 2047) const;
    // The value as a decimal integer (an optional sign, or a 0x hexadecimal form); def when the key
    // is absent or the text is no integer.
    long long ReadInteger(const std::wstring& section, const std::wstring& key, long long def) const;
    bool ReadBool(const std::wstring& section, const std::wstring& key, bool def) const;
    // Raises AppError "Unable to write to <file>" when the platform refuses the write.
    void WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value) const;

private:
    std::wstring path_;
};

// Parses a whole decimal integer (optional sign, surrounding blanks not allowed); false when the
// text is no such number or does not fit.
bool ParseInteger(const std::wstring& text, long long& value);

}  // namespace qs
