#pragma once
// Writes a manifest file from what a folder holds, so that the program reads back exactly the
// entries, sizes and hashes given here. No platform header: the publisher tool and the tests
// write manifests with it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/crypto.h"

namespace qs::sync {

struct PublishedFile {
    std::wstring name;
    std::uint64_t bytes = 0;
    crypto::Digest sha256{};
};

struct ManifestContent {
    std::optional<std::wstring> lastVersion;
    std::optional<std::uint64_t> serial;
    // The programs the host serves beside the mods (only their sizes and hashes are written).
    std::optional<PublishedFile> updateProgram, forgeInstaller, settingsTool;
    std::vector<PublishedFile> mods;        // modlist, in this order
    std::vector<std::wstring> removable;    // dellist, in this order
    std::vector<std::wstring> mirrors;      // base URLs of other hosts of the same files ([mirrors], when any)
};

// The file's bytes: plain ASCII with CR LF and no byte-order mark when every text is ASCII,
// UTF-16LE with its byte-order mark otherwise (the profile functions read UTF-16 alike on every
// Windows, whereas text without a mark is read in the system's ANSI code page). A name that starts with a blank or a quote is
// written in quotes, so that the profile functions read it back whole.
std::string WriteManifest(const ManifestContent& content);

// The hexadecimal text written for a hash (lower case).
std::wstring Sha256Text(const crypto::Digest& digest);

}  // namespace qs::sync
