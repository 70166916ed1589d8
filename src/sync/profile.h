#pragma once
// A profile (INI) file read once into memory with the rules of the platform's profile functions.
// No platform header: the publisher tool reads manifests with the same code as the program.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qs::sync {

// How the bytes of a file without a UTF-16 byte-order mark become text.
using AnsiDecoder = std::wstring (*)(std::string_view bytes);

// A whole profile file in memory. Reads give what GetPrivateProfileStringW would give for the
// same file: names compare without regard to case, the first of duplicate sections and of
// duplicate keys wins, blanks around names (inside the brackets too) and values are dropped (the
// ASCII blanks and Ctrl-Z; a no-break space stays), a line without "=" is a key without value (it
// reads as absent), one pair of matching quotes around a value is dropped. The file is read as
// UTF-16LE when it starts with that byte-order mark and in the system's ANSI code page otherwise
// (as Windows does; a UTF-8 byte-order mark is not recognised).
class ProfileData {
public:
    // decodeAnsi reads a file without a UTF-16 byte-order mark (the program passes the system's
    // ANSI code page; by default code page 1251).
    static ProfileData Parse(std::string_view bytes, AnsiDecoder decodeAnsi = nullptr);
    // The program's reader (Windows only): the system's ANSI code page; an unreadable or missing
    // file reads as an empty one.
    static ProfileData Load(const std::wstring& path);

    // The raw value (blanks trimmed, quotes kept); nullopt for an absent key or a line without "=".
    std::optional<std::wstring> Raw(std::wstring_view section, std::wstring_view key) const;
    // As IniFile::ReadString: quotes dropped, at most maxChars characters.
    std::wstring ReadString(std::wstring_view section, std::wstring_view key, const std::wstring& def,
                            size_t maxChars = 2047) const;
    // As IniFile::ReadInteger: def when absent or when the text is no whole number.
    long long ReadInteger(std::wstring_view section, std::wstring_view key, long long def) const;

    // True when the file holds a section of that name (with or without keys).
    bool HasSection(std::wstring_view section) const { return FindSection(section) != nullptr; }

    // The names (folded to lower case) of a section's keys that have a value, for callers that
    // look for numbered entries.
    void ForEachKey(std::wstring_view section, const std::function<void(std::wstring_view)>& visit) const;

private:
    // Names and values are places in text_, which every copy shares and none changes; the file's
    // keys cost no string of their own, and 16 bytes each (a manifest of 100,000 entries stays
    // small). A section's keys are sorted by their folded name, the first of equal names kept.
    struct Key {
        std::uint32_t nameAt, nameSize;
        std::uint32_t valueAt, valueSize;  // valueAt is kNoValue for a line without "="
    };
    static constexpr std::uint32_t kNoValue = 0xFFFFFFFFu;
    struct Section {
        std::vector<Key> keys;
    };
    std::wstring_view NameOf(const Key& key) const { return std::wstring_view(*text_).substr(key.nameAt, key.nameSize); }
    const Key* FindKey(std::wstring_view section, std::wstring_view key) const;
    const Section* FindSection(std::wstring_view name) const;
    std::shared_ptr<const std::wstring> text_;
    std::unordered_map<std::wstring, Section> sections_;  // folded name -> first section of that name
};

// Case folding used for profile names.
std::wstring FoldName(std::wstring_view name);

}  // namespace qs::sync
