#include "sync/manifest.h"

#include <windows.h>

#include <algorithm>
#include <climits>

#include "util/files.h"
#include "util/ini_file.h"
#include "util/strings.h"

namespace qs::sync {

namespace {

// Blanks as the profile functions see them: the space, tab, line-break, vertical-tab and form-feed
// controls and Ctrl-Z. Other spaces (the no-break space, the wide ones) are part of a name or value.
bool IsProfileSpace(wchar_t c) { return c == L' ' || (c >= 0x09 && c <= 0x0D) || c == 0x1A; }

std::wstring_view Trim(std::wstring_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsProfileSpace(s[b])) ++b;
    while (e > b && IsProfileSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::wstring Decode(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::wstring text((bytes.size() - 2) / 2, L'\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                           (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
        return text;
    }
    return AnsiToWide(bytes);
}

// Splits off the next line: up to a line feed, or, when the rest holds none, up to a carriage
// return (the profile reader's own rule).
std::wstring_view NextLine(std::wstring_view& rest) {
    size_t end = rest.find(L'\n');
    if (end == std::wstring_view::npos) end = rest.find(L'\r');
    std::wstring_view line = rest.substr(0, end == std::wstring_view::npos ? rest.size() : end);
    rest = end == std::wstring_view::npos ? std::wstring_view() : rest.substr(end + 1);
    return line;
}

// The whole positive decimal number that text holds, without leading zeros; 0 when it is none.
long long CanonicalNumber(std::wstring_view text) {
    if (text.empty() || text.size() > 18 || text[0] == L'0') return 0;
    long long n = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return 0;
        n = n * 10 + (c - L'0');
    }
    return n;
}

int ToInt32(long long v) { return (v < INT_MIN || v > INT_MAX) ? 0 : static_cast<int>(v); }

// The highest N (at most limit) for which the section holds a value under "mod<N>" (or, with
// sizes, "mod<N>size").
long long HighestEntry(const ProfileData& profile, std::wstring_view section, bool withSizes, long long limit) {
    long long highest = 0;
    for (const std::wstring& key : profile.FoldedKeys(section)) {
        if (key.size() < 4 || key.compare(0, 3, L"mod") != 0) continue;
        std::wstring_view digits = std::wstring_view(key).substr(3);
        if (withSizes && digits.size() > 4 && digits.substr(digits.size() - 4) == L"size")
            digits.remove_suffix(4);
        long long n = CanonicalNumber(digits);
        if (n > highest && n <= limit) highest = n;
    }
    return highest;
}

EntryList ReadEntries(const ProfileData& profile, const wchar_t* section, bool withSizes) {
    EntryList list;
    list.declaredCount = ToInt32(profile.ReadInteger(section, L"Count", 0));
    if (list.declaredCount <= 0) return list;
    list.count = static_cast<int>(HighestEntry(profile, section, withSizes, list.declaredCount));
    list.entries.reserve(static_cast<size_t>(list.count));
    for (int n = 1; n <= list.count; ++n) {
        ModEntry entry;
        entry.name = profile.ReadString(section, EntryKey(n), L"");
        if (withSizes) entry.sizeKb = ToInt32(profile.ReadInteger(section, EntrySizeKey(n), 0));
        list.entries.push_back(std::move(entry));
    }
    return list;
}

}  // namespace

std::wstring FoldName(std::wstring_view name) {
    std::wstring folded(name);
    bool ascii = true;
    for (wchar_t& c : folded) {
        if (c >= 0x80) ascii = false;
        else c = AsciiLower(c);
    }
    if (!ascii && !folded.empty()) {
        std::wstring lower(folded.size(), L'\0');
        int n = LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, folded.data(), static_cast<int>(folded.size()),
                             lower.data(), static_cast<int>(lower.size()));
        if (n == static_cast<int>(lower.size())) folded = std::move(lower);
    }
    return folded;
}

ProfileData ProfileData::Parse(std::string_view bytes) {
    ProfileData data;
    const std::wstring text = Decode(bytes);
    std::wstring_view rest = text;
    Section* current = nullptr;  // keys before the first section, or in a repeated one, are never read
    bool haveSection = false;
    while (!rest.empty()) {
        std::wstring_view line = Trim(NextLine(rest));
        if (line.empty()) continue;
        if (line[0] == L'[') {
            size_t close = line.rfind(L']');
            if (close != std::wstring_view::npos && close > 0) {
                auto [it, inserted] = data.sections_.try_emplace(FoldName(Trim(line.substr(1, close - 1))));
                current = inserted ? &it->second : nullptr;
                haveSection = true;
                continue;
            }
        }
        if (!haveSection || !current) continue;
        size_t eq = line.find(L'=');
        std::wstring_view name = eq == std::wstring_view::npos ? line : Trim(line.substr(0, eq));
        std::optional<std::wstring> value;
        if (eq != std::wstring_view::npos) value = std::wstring(Trim(line.substr(eq + 1)));
        current->keys.try_emplace(FoldName(name), std::move(value));
    }
    return data;
}

ProfileData ProfileData::Load(const std::wstring& path) { return Parse(ReadAllBytes(path)); }

const ProfileData::Section* ProfileData::FindSection(std::wstring_view name) const {
    auto it = sections_.find(FoldName(Trim(name)));
    return it == sections_.end() ? nullptr : &it->second;
}

std::optional<std::wstring> ProfileData::Raw(std::wstring_view section, std::wstring_view key) const {
    const Section* s = FindSection(section);
    if (!s) return std::nullopt;
    auto it = s->keys.find(FoldName(Trim(key)));
    if (it == s->keys.end()) return std::nullopt;
    return it->second;
}

std::wstring ProfileData::ReadString(std::wstring_view section, std::wstring_view key, const std::wstring& def,
                                     size_t maxChars) const {
    std::optional<std::wstring> raw = Raw(section, key);
    std::wstring value = raw ? *raw : def;
    if (raw && value.size() >= 2 && (value[0] == L'"' || value[0] == L'\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    if (value.size() > maxChars) value.resize(maxChars);
    return value;
}

long long ProfileData::ReadInteger(std::wstring_view section, std::wstring_view key, long long def) const {
    long long value = def;
    return ParseInteger(ReadString(section, key, L""), value) ? value : def;
}

std::vector<std::wstring> ProfileData::FoldedKeys(std::wstring_view section) const {
    std::vector<std::wstring> keys;
    if (const Section* s = FindSection(section)) {
        keys.reserve(s->keys.size());
        for (const auto& [name, value] : s->keys)
            if (value) keys.push_back(name);
    }
    return keys;
}

std::wstring EntryKey(long long n) { return L"mod" + std::to_wstring(n); }
std::wstring EntrySizeKey(long long n) { return L"mod" + std::to_wstring(n) + L"size"; }

Manifest ReadManifest(const ProfileData& profile) {
    Manifest manifest;
    manifest.mods = ReadEntries(profile, L"modlist", true);
    manifest.removable = ReadEntries(profile, L"dellist", false);
    return manifest;
}

bool IsUsableManifest(const ProfileData& profile) { return profile.HasSection(L"modlist"); }

}  // namespace qs::sync
