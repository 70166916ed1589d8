/*
 * Reads manifest bytes into a LoadedManifest: the profile parser runs first, the [modlist] check
 * rejects anything else, and the manifest is then read from the parsed profile. LoadManifest adds
 * the disk read, and LoadManifestIfPresent the absent case.
 */
#include "manifest_file.h"

#include "files.h"
#include "tool.h"

namespace qs::publish {

LoadedManifest ParseManifest(std::string bytes, const std::string& what) {
    LoadedManifest loaded{std::move(bytes), {}, {}};
    loaded.profile = sync::ProfileData::Parse(loaded.bytes);
    if (!sync::IsUsableManifest(loaded.profile))
        throw Failure(what + ": not a manifest (it has no [modlist] section)");
    loaded.manifest = sync::ReadManifest(loaded.profile);
    return loaded;
}

LoadedManifest LoadManifest(const std::string& path) {
    std::string bytes, error;
    if (!files::ReadWhole(path, bytes, error)) throw Failure(path + ": cannot read the manifest (" + error + ")");
    return ParseManifest(std::move(bytes), path);
}

std::optional<LoadedManifest> LoadManifestIfPresent(const std::string& path) {
    if (files::KindOf(path) == files::Kind::Missing) return std::nullopt;
    return LoadManifest(path);
}

long long HighestNameKey(const sync::ProfileData& profile, const wchar_t* section) {
    long long highest = 0;
    profile.ForEachKey(section, [&](std::wstring_view key) {
        // Only "mod" followed by 1 to 18 digits with no leading zero counts, which keeps n within
        // long long: "mod12" gives 12, while "mod012" and "mod3a" are passed over.
        if (key.size() < 4 || key.size() > 21 || key.substr(0, 3) != L"mod" || key[3] == L'0') return;
        long long n = 0;
        for (wchar_t c : key.substr(3)) {
            if (c < L'0' || c > L'9') return;
            n = n * 10 + (c - L'0');
        }
        if (n > highest) highest = n;
    });
    return highest;
}

}  // namespace qs::publish
