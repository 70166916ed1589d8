#pragma once
// The update manifest: a profile (INI) file read once into memory with the rules of the
// platform's profile functions, and the mod and removable-file entries taken from it.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qs::sync {

// A whole profile file in memory. Reads give what GetPrivateProfileStringW would give for the
// same file: names compare without regard to case, the first of duplicate sections and of
// duplicate keys wins, blanks around names (inside the brackets too) and values are dropped (the
// ASCII blanks and Ctrl-Z; a no-break space stays), a line without "=" is a key without value (it
// reads as absent), one pair of matching quotes around a value is dropped. The file is read as
// UTF-16LE when it starts with that byte-order mark and in the system's ANSI code page otherwise
// (as Windows does; a UTF-8 byte-order mark is not recognised).
class ProfileData {
public:
    static ProfileData Parse(std::string_view bytes);
    // An unreadable or missing file reads as an empty one.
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

    // Keys of a section (folded to lower case), for callers that look for numbered entries.
    std::vector<std::wstring> FoldedKeys(std::wstring_view section) const;

private:
    struct Section {
        std::unordered_map<std::wstring, std::optional<std::wstring>> keys;  // folded name -> value
    };
    const Section* FindSection(std::wstring_view name) const;
    std::unordered_map<std::wstring, Section> sections_;  // folded name -> first section of that name
};

// Case folding used for profile names.
std::wstring FoldName(std::wstring_view name);

struct ModEntry {
    std::wstring name;  // exactly as the manifest spells it
    int sizeKb = 0;
};

// The "modlist" or "dellist" entries 1 to Count. A Count beyond the highest entry number that
// the section holds is cut down to that number (the entries past it could only read as empty).
struct EntryList {
    long long declaredCount = 0;  // Count as written (0 when absent or not a number)
    int count = 0;                // entries read
    std::vector<ModEntry> entries;
    bool Truncated() const { return declaredCount > count; }
};

struct Manifest {
    EntryList mods;       // modlist, with sizes
    EntryList removable;  // dellist, names only
};

Manifest ReadManifest(const ProfileData& profile);

// False for what the host may send in place of a manifest (an empty file, an error page, anything
// that is not a profile file): a manifest has a "modlist" section, even an empty one.
bool IsUsableManifest(const ProfileData& profile);

// "mod" + n, "mod" + n + "size".
std::wstring EntryKey(long long n);
std::wstring EntrySizeKey(long long n);

}  // namespace qs::sync
