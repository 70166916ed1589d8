#pragma once
// The update manifest: the mod and removable-file entries of a profile file, the exact sizes and
// SHA-256 hashes that it gives for the files, its serial and the newest program version. No
// platform header: the publisher tool reads manifests with the same code as the program.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/file_expectation.h"
#include "sync/profile.h"
#include "util/crypto.h"

namespace qs::sync {

// What the manifest says of one file's bytes, where it says anything.
using FileExpectation = net::FileExpectation;

struct ModEntry {
    std::wstring name;  // exactly as the manifest spells it
    int sizeKb = 0;
    FileExpectation expected;  // modlist only
};

// The "modlist" or "dellist" entries 1 to Count. A Count beyond the highest entry number that
// the section holds is cut down to that number (the entries past it could only read as empty).
struct EntryList {
    long long declaredCount = 0;  // Count as written (0 when absent or not a number)
    int count = 0;                // entries read
    std::vector<ModEntry> entries;
    bool Truncated() const { return declaredCount > count; }
};

// The programs the host serves beside the mods, as the "Update" section describes them.
struct ProgramExpectations {
    FileExpectation updateProgram;   // Update.exe: exebytes, exesha256
    FileExpectation forgeInstaller;  // forgebytes, forgesha256
    FileExpectation settingsTool;    // Settingss.exe: setupsbytes, setupssha256
};

struct Manifest {
    EntryList mods;       // modlist, with sizes
    EntryList removable;  // dellist, names only
    std::optional<std::wstring> lastVersion;
    // The publication's number, raised by the operators with every release; nullopt when absent
    // or when it is no whole number >= 0 (serialInvalid).
    std::optional<std::uint64_t> serial;
    bool serialInvalid = false;
    ProgramExpectations programs;
    // The "mirrors" section: other hosts that serve the same files below base URLs of the same
    // shape as the program's own, in the manifest's order, with what IsMirrorBaseUrl refuses left
    // out. Whether one may be used against the program's own address: UsableMirrors.
    std::vector<std::wstring> mirrors;
};

Manifest ReadManifest(const ProfileData& profile);

// False for what the host may send in place of a manifest (an empty file, an error page, anything
// that is not a profile file): a manifest has a "modlist" section, even an empty one.
bool IsUsableManifest(const ProfileData& profile);

// At most this many mirrors are read (url1 .. url16).
constexpr long long kMaxMirrors = 16;

// A base URL a mirror may have: "http://" or "https://", a host (with an optional port), an
// optional path of printable ASCII without blanks, backslashes, "?", "#" or "%", and no
// trailing slash.
bool IsMirrorBaseUrl(std::wstring_view url);
// The "mirrors" section's url1..urlN (at most kMaxMirrors), leaving out what is no mirror base URL.
std::vector<std::wstring> ReadMirrors(const ProfileData& profile);

// The mirrors that may stand beside ownBaseUrl: https ones only when it is https, none equal to
// it or to an earlier one (compared without regard to case).
std::vector<std::wstring> UsableMirrors(const std::vector<std::wstring>& mirrors, std::wstring_view ownBaseUrl);
inline std::vector<std::wstring> UsableMirrors(const Manifest& manifest, std::wstring_view ownBaseUrl) {
    return UsableMirrors(manifest.mirrors, ownBaseUrl);
}

// "mod" + n, "mod" + n + "size", "mod" + n + "bytes", "mod" + n + "sha256".
std::wstring EntryKey(long long n);
std::wstring EntrySizeKey(long long n);
std::wstring EntryBytesKey(long long n);
std::wstring EntrySha256Key(long long n);

// The "Update" section's keys for the programs the host serves.
struct ProgramKeys {
    const wchar_t* bytes;
    const wchar_t* sha256;
};
inline constexpr ProgramKeys kUpdateProgramKeys{L"exebytes", L"exesha256"};
inline constexpr ProgramKeys kForgeInstallerKeys{L"forgebytes", L"forgesha256"};
inline constexpr ProgramKeys kSettingsToolKeys{L"setupsbytes", L"setupssha256"};

// A file's size in whole kilobytes: bytes / 1024 rounded to the nearest, halves to the even
// neighbour (1536 bytes count 2, 2560 count 2, 512 count 0).
long long KbRounded(std::int64_t bytes);

}  // namespace qs::sync
