#pragma once
// The compatibility check's list building: which manifest entries are missing from the
// version mods folder and which removable files lie there, after loose copies were moved in.
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "sync/manifest.h"

namespace qs::sync {

// The names of the files (not folders) in one folder, compared as the file system compares
// them: without regard to case. Short 8.3 aliases count as names too.
class FolderFiles {
public:
    static FolderFiles List(const std::wstring& folder);
    bool Has(const std::wstring& name) const;
    void Add(const std::wstring& name);
    void Remove(const std::wstring& name);

private:
    std::unordered_set<std::wstring> folded_;
};

// What the check reports, in the order of the manifest.
struct CheckNote {
    enum class Kind { Missing, Unusable };
    Kind kind;
    std::wstring name;
};

struct CheckOutcome {
    std::vector<std::wstring> missing;    // MissingMods
    std::vector<std::wstring> deletable;  // DeletableMods
    long long missingSizeKb = 0;
    long long serverSizeKb = 0;
    std::vector<CheckNote> notes;  // a Missing note per missing entry; an Unusable note once per unusable name
};

// Moves the loose copy of name into the version folder without replacing anything there;
// true when it moved.
using MoveLoose = std::function<bool(const std::wstring& name)>;

// Walks modlist and then dellist in order. For each usable name: a loose copy that is not yet
// in the version folder is moved (moveLoose), then the entry is judged by the version folder.
// Unusable names are left out of both lists and touch nothing.
CheckOutcome BuildCheckLists(const Manifest& manifest, FolderFiles loose, FolderFiles version,
                             const MoveLoose& moveLoose);

// Saturating sum for the 32-bit kilobyte totals.
int ClampToInt(long long value);

}  // namespace qs::sync
