#pragma once
// Where a manifest and the folder it describes part: what check reports.
#include <optional>
#include <string>
#include <vector>

#include "manifest_file.h"
#include "pack.h"

namespace qs::publish {

struct Drift {
    std::string kind;    // changed, missing, extra, count, case, unverified, invalid, size, unsafe, duplicate, version, removable
    std::string file;    // "mods3/<name>", a program's name, or a section
    std::string detail;
    std::string Line() const { return kind + ": " + file + ": " + detail; }
};

// pack must be hashed. updateVersion is the version resource of the folder's Update.exe, if read.
std::vector<Drift> FindDrift(const Pack& pack, const LoadedManifest& loaded, const std::optional<std::string>& updateVersion);

// [{"kind":...,"file":...,"detail":...}, ...]
std::string DriftJson(const std::vector<Drift>& drift);

// "1034 bytes, sha256 3f2a…" for messages.
std::string Described(std::uint64_t bytes, const crypto::Digest& sha256);

}  // namespace qs::publish
