#pragma once
// A manifest file read from disk with the program's own reader.
#include <optional>
#include <string>

#include "sync/manifest.h"
#include "sync/profile.h"

namespace qs::publish {

struct LoadedManifest {
    std::string bytes;  // the whole file, signature lines included
    sync::ProfileData profile;
    sync::Manifest manifest;
};

// Reads bytes as the program does (code page 1251, or UTF-16LE after its byte-order mark).
// Throws Failure naming what when the bytes are no manifest (no [modlist] section).
LoadedManifest ParseManifest(std::string bytes, const std::string& what);
// Throws Failure when the file is missing or unreadable or no manifest.
LoadedManifest LoadManifest(const std::string& path);
// nullopt when nothing is at path.
std::optional<LoadedManifest> LoadManifestIfPresent(const std::string& path);

// The highest N of the "mod<N>" name keys in a section (0 when none).
long long HighestNameKey(const sync::ProfileData& profile, const wchar_t* section);

}  // namespace qs::publish
