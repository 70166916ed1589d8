#pragma once
// What a folder to be served holds: the mods below mods3/ and the programs at its top, with
// their sizes and SHA-256, the names sorted as players will see them.
#include <optional>
#include <string>
#include <vector>

#include "util/crypto.h"

namespace qs::publish {

inline constexpr char kModsFolder[] = "mods3";
inline constexpr char kUpdateProgramName[] = "Update.exe";
inline constexpr char kForgeInstallerName[] = "forge-1.12.2-14.23.2.2629-installer-win.exe";
inline constexpr char kSettingsToolName[] = "Settingss.exe";

struct PackFile {
    std::wstring name;
    std::string path;  // on disk
    std::uint64_t bytes = 0;
    crypto::Digest sha256{};
};

struct Pack {
    std::vector<PackFile> mods;  // in published order
    std::optional<PackFile> updateProgram, forgeInstaller, settingsTool;
    // Files that the program would refuse, each with its reason ("mods3/CON.jar: a reserved device
    // name"): unsafe names, files that are no mod, and (after hashing) contents the program refuses.
    std::vector<std::string> refused;
    // What was passed over (folders inside mods3/, names matched by the ignore file).
    std::vector<std::string> skipped;
};

// Lists the folder; with hash, reads every file for its size and SHA-256. Throws Failure when the
// folder or a file cannot be read.
Pack ScanPack(const std::string& folder, bool hash = true);

// A published name as UTF-8, for messages.
std::string Utf8Name(const std::wstring& name);

}  // namespace qs::publish
