#pragma once
// What a release changed: two manifests compared, as text for a changelog or as JSON.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sync/manifest.h"

namespace qs::publish {

struct ProgramChange {
    std::string name;    // Update.exe, ...
    std::string change;  // added, removed, changed
};

struct Changes {
    std::optional<std::wstring> oldVersion, newVersion;
    std::optional<std::uint64_t> oldSerial, newSerial;
    std::vector<sync::ModEntry> added, removed;  // in the new (added) or old (removed) manifest's order
    std::vector<std::pair<sync::ModEntry, sync::ModEntry>> changed;  // old, new: same name, other bytes
    std::vector<ProgramChange> programs;
    std::vector<std::wstring> removableAdded, removableDropped;
    bool VersionChanged() const { return oldVersion != newVersion; }
    bool Any() const {
        return VersionChanged() || !added.empty() || !removed.empty() || !changed.empty() || !programs.empty() ||
               !removableAdded.empty() || !removableDropped.empty();
    }
};

// Entries are matched by name without regard to case (one file on a player's disk).
Changes CompareManifests(const sync::Manifest& before, const sync::Manifest& after);

std::string ChangesText(const Changes& changes);
std::string ChangesJson(const Changes& changes);

}  // namespace qs::publish
