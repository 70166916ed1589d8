/*
 * Reads the update manifest out of a parsed profile. ReadManifest fills the modlist and dellist
 * entry lists, the Update section's serial, last version and the size and hash expectations for
 * each served program, and the mirrors list. Each entry list is bounded both by its Count key and
 * by the highest mod<N> key actually present, so a huge Count cannot reserve room for entries that
 * do not exist. Mirror URLs are filtered by IsMirrorBaseUrl when read, and again by UsableMirrors
 * against the program's own base URL.
 */
#include "sync/manifest.h"

#include <climits>
#include <cwctype>

#include "util/text.h"

namespace qs::sync {

namespace {

// A key that is present but does not parse sets invalid instead of leaving the value unset, so a
// damaged value stays distinct from a missing one.
FileExpectation ReadExpectation(const ProfileData& profile, std::wstring_view section, const std::wstring& bytesKey,
                                const std::wstring& sha256Key) {
    FileExpectation expected;
    if (profile.Raw(section, bytesKey)) {
        expected.bytes = text::ParseByteCount(profile.ReadString(section, bytesKey, L""));
        if (!expected.bytes) expected.invalid = true;
    }
    if (profile.Raw(section, sha256Key)) {
        crypto::Digest digest{};
        if (text::ParseHex(profile.ReadString(section, sha256Key, L""), digest.data(), digest.size()))
            expected.sha256 = digest;
        else
            expected.invalid = true;
    }
    return expected;
}

// The whole positive decimal number that text holds, without leading zeros; 0 when it is none.
long long CanonicalNumber(std::wstring_view text) {
    // Up to 18 digits cannot overflow, since 18 nines stay below LLONG_MAX. A leading zero refuses
    // both "0" and "07", so "mod07" never counts as entry 7.
    if (text.empty() || text.size() > 18 || text[0] == L'0') return 0;
    long long n = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return 0;
        n = n * 10 + (c - L'0');
    }
    return n;
}

// An out-of-range value becomes 0, which ReadEntries treats as no entries and a size treats as
// none.
int ToInt32(long long v) { return (v < INT_MIN || v > INT_MAX) ? 0 : static_cast<int>(v); }

// The highest N (at most limit) for which the section holds a value under "mod<N>" (or, with
// sizes, "mod<N>size").
long long HighestEntry(const ProfileData& profile, std::wstring_view section, bool withSizes, long long limit) {
    long long highest = 0;
    profile.ForEachKey(section, [&](std::wstring_view key) {
        // "mod" on its own, with no digits, is skipped.
        if (key.size() < 4 || key.substr(0, 3) != L"mod") return;
        std::wstring_view digits = key.substr(3);
        // At most one known suffix is stripped before the number is read: "mod12sha256" gives
        // "12". The length test keeps a bare suffix such as "modsize" from leaving nothing to
        // parse.
        if (withSizes) {
            for (std::wstring_view suffix : {std::wstring_view(L"size"), std::wstring_view(L"bytes"), std::wstring_view(L"sha256")})
                if (digits.size() > suffix.size() && digits.substr(digits.size() - suffix.size()) == suffix) {
                    digits.remove_suffix(suffix.size());
                    break;
                }
        }
        long long n = CanonicalNumber(digits);
        // The limit keeps the result within Count. For example, Count=3 with keys mod1, mod2 and
        // mod7 gives 2.
        if (n > highest && n <= limit) highest = n;
    });
    return highest;
}

EntryList ReadEntries(const ProfileData& profile, const wchar_t* section, bool withSizes) {
    EntryList list;
    // An absent, negative or out-of-int-range Count gives an empty list with no keys scanned.
    list.declaredCount = ToInt32(profile.ReadInteger(section, L"Count", 0));
    if (list.declaredCount <= 0) return list;
    // Count=1000 with keys up to mod3 gives count 3. Gaps below the highest key stay in the list
    // as entries whose name is empty.
    list.count = static_cast<int>(HighestEntry(profile, section, withSizes, list.declaredCount));
    list.entries.reserve(static_cast<size_t>(list.count));
    for (int n = 1; n <= list.count; ++n) {
        ModEntry entry;
        entry.name = profile.ReadString(section, EntryKey(n), L"");
        if (withSizes) {
            entry.sizeKb = ToInt32(profile.ReadInteger(section, EntrySizeKey(n), 0));
            entry.expected = ReadExpectation(profile, section, EntryBytesKey(n), EntrySha256Key(n));
        }
        list.entries.push_back(std::move(entry));
    }
    return list;
}


// Compares character by character with towlower, without locale collation. An empty prefix always
// matches.
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (towlower(text[i]) != towlower(prefix[i])) return false;
    return true;
}

// With the sizes equal, a prefix match covers the whole string.
bool EqualNoCase(std::wstring_view a, std::wstring_view b) { return a.size() == b.size() && StartsWithNoCase(a, b); }

FileExpectation ReadProgram(const ProfileData& profile, const ProgramKeys& keys) {
    return ReadExpectation(profile, L"Update", keys.bytes, keys.sha256);
}

}  // namespace

std::vector<std::wstring> ReadMirrors(const ProfileData& profile) {
    std::vector<std::wstring> mirrors;
    const long long count = profile.ReadInteger(L"mirrors", L"Count", 0);
    // A huge Count still reads at most kMaxMirrors keys; a zero or negative Count reads none.
    for (long long n = 1; n <= count && n <= kMaxMirrors; ++n) {
        std::wstring url = profile.ReadString(L"mirrors", L"url" + std::to_wstring(n), L"");
        // A refused URL is left out, and the ones after it keep their order.
        if (IsMirrorBaseUrl(url)) mirrors.push_back(std::move(url));
    }
    return mirrors;
}

std::wstring EntryKey(long long n) { return L"mod" + std::to_wstring(n); }
std::wstring EntrySizeKey(long long n) { return L"mod" + std::to_wstring(n) + L"size"; }
std::wstring EntryBytesKey(long long n) { return L"mod" + std::to_wstring(n) + L"bytes"; }
std::wstring EntrySha256Key(long long n) { return L"mod" + std::to_wstring(n) + L"sha256"; }

Manifest ReadManifest(const ProfileData& profile) {
    Manifest manifest;
    manifest.mods = ReadEntries(profile, L"modlist", true);
    manifest.removable = ReadEntries(profile, L"dellist", false);
    // Set only when the key exists, so an empty value stays distinct from an absent one.
    if (profile.Raw(L"Update", L"lastversion")) manifest.lastVersion = profile.ReadString(L"Update", L"lastversion", L"");
    if (profile.Raw(L"Update", L"serial")) {
        manifest.serial = text::ParseByteCount(profile.ReadString(L"Update", L"serial", L""));
        // Absent leaves both fields unset; present but unparsable leaves serial as nullopt and
        // sets serialInvalid.
        manifest.serialInvalid = !manifest.serial;
    }
    manifest.programs.updateProgram = ReadProgram(profile, kUpdateProgramKeys);
    manifest.programs.forgeInstaller = ReadProgram(profile, kForgeInstallerKeys);
    manifest.programs.settingsTool = ReadProgram(profile, kSettingsToolKeys);
    manifest.mirrors = ReadMirrors(profile);
    return manifest;
}

bool IsMirrorBaseUrl(std::wstring_view url) {
    size_t at = 0;
    // The scheme is matched without regard to case; at is the index just past "://".
    if (StartsWithNoCase(url, L"https://"))
        at = 8;
    else if (StartsWithNoCase(url, L"http://"))
        at = 7;
    else
        return false;
    const size_t pathStart = url.find(L'/', at);
    // The authority runs from the scheme to the first '/' or to the end of the text.
    const std::wstring_view authority = url.substr(at, pathStart == std::wstring_view::npos ? url.npos : pathStart - at);
    if (authority.empty() || authority.front() == L':' || authority.back() == L':') return false;
    for (wchar_t c : authority) {
        // No '@', so no user info. Brackets admit IPv6 literals such as "[::1]:8080".
        const bool allowed = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                             c == L'.' || c == L'-' || c == L':' || c == L'[' || c == L']';
        if (!allowed) return false;
    }
    if (pathStart == std::wstring_view::npos) return true;
    const std::wstring_view path = url.substr(pathStart);
    if (path.back() == L'/') return false;
    for (wchar_t c : path)
        if (c <= L' ' || c > L'~' || c == L'\\' || c == L'?' || c == L'#' || c == L'%') return false;
    return true;
}

std::vector<std::wstring> UsableMirrors(const std::vector<std::wstring>& mirrors, std::wstring_view ownBaseUrl) {
    // An https base never gains an http mirror.
    const bool secureOnly = StartsWithNoCase(ownBaseUrl, L"https://");
    std::vector<std::wstring> usable;
    for (const std::wstring& url : mirrors) {
        if (!IsMirrorBaseUrl(url) || (secureOnly && !StartsWithNoCase(url, L"https://"))) continue;
        if (EqualNoCase(url, ownBaseUrl)) continue;
        bool seen = false;
        for (const std::wstring& earlier : usable) seen = seen || EqualNoCase(url, earlier);
        if (!seen) usable.push_back(url);
    }
    return usable;
}

bool IsUsableManifest(const ProfileData& profile) { return profile.HasSection(L"modlist"); }

long long KbRounded(std::int64_t bytes) {
    if (bytes <= 0) return 0;
    long long whole = bytes / 1024, rest = bytes % 1024;
    // Rounds half to even. 1536 is 1·1024+512 with an odd whole, so it gives 2; 2560 is 2·1024+512
    // with an even whole, so it stays 2; 1537 leaves rest 513 and gives 2.
    if (rest > 512 || (rest == 512 && (whole & 1))) ++whole;
    return whole;
}

}  // namespace qs::sync
