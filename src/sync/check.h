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
    enum class Kind {
        Missing,   // no file in the version folder
        Differs,   // a file lies there whose size or hash is not the manifest's
        Unusable,  // a name that may not be written to the disk
        Invalid,   // a size or hash that is no size or hash
    };
    Kind kind;
    // Missing, Differs: the entry's place in the outcome's missing list; Unusable, Invalid: its
    // place in the outcome's skipped list. The lists hold the name.
    size_t at = 0;
};

// What the run fetches for one entry of the missing list.
struct MissingDetail {
    FileExpectation expected;
    bool replaces = false;  // a differing file lies at the target: the download replaces it
};

struct CheckOutcome {
    std::vector<std::wstring> missing;    // MissingMods
    std::vector<MissingDetail> details;   // one per entry of missing
    std::vector<std::wstring> deletable;  // DeletableMods
    long long missingSizeKb = 0;
    long long serverSizeKb = 0;
    // Missing and Differs notes per entry; Unusable and Invalid notes once per name.
    std::vector<CheckNote> notes;
    std::vector<std::wstring> skipped;  // the names of the Unusable and Invalid notes, as written
    // The name a note is about.
    const std::wstring& NameOf(const CheckNote& note) const {
        return note.kind == CheckNote::Kind::Missing || note.kind == CheckNote::Kind::Differs ? missing[note.at]
                                                                                               : skipped[note.at];
    }
    int entriesWithHash = 0;  // usable, valid modlist entries that give a SHA-256
    int verifiedByContent = 0;  // files in place whose SHA-256 was compared and matched
};

// What one check found for one game folder: the lists the run and the cleanup work from. They
// belong to that folder alone; for any other folder there is no result.
struct CheckResult {
    std::wstring gameFolder;              // as the check found it
    std::vector<std::wstring> missing;    // MissingMods
    std::vector<MissingDetail> details;   // one per entry of missing
    std::vector<std::wstring> deletable;  // DeletableMods
    int missingSizeKb = 0;
    int serverSizeKb = 0;
    bool HasWork() const { return !missing.empty() || !deletable.empty(); }
    // True when it was made for folder (compared as Windows compares paths, without regard to case).
    bool BelongsTo(const std::wstring& folder) const;
};

// How a file in the version folder compares with the manifest's entry.
struct FileVerdict {
    bool matches = false;
    bool byContent = false;  // its SHA-256 was compared
};
// Judges the version folder's file of that name; called only for entries that give a size or
// a hash, and only for files that are there.
using JudgeFile = std::function<FileVerdict(const std::wstring& name, const FileExpectation& expected)>;

// Moves the loose copy of name into the version folder without replacing anything there;
// true when it moved.
using MoveLoose = std::function<bool(const std::wstring& name)>;

// Walks modlist and then dellist in order. For each usable name: a loose copy that is not yet
// in the version folder is moved (moveLoose), then the entry is judged by the version folder:
// by its name alone, and by judge where the manifest gives a size or hash (a file that differs
// is missing, to be replaced). Unusable names and invalid entries are left out of both lists and
// touch nothing. A dellist name that is also a modlist name (compared as file names are) is a mod:
// it is never deletable, and its loose copy is left alone.
// The manifest is taken (its names move into the lists).
CheckOutcome BuildCheckLists(Manifest manifest, FolderFiles loose, FolderFiles version,
                             const MoveLoose& moveLoose, const JudgeFile& judge);

// Saturating sum for the 32-bit kilobyte totals.
int ClampToInt(long long value);

}  // namespace qs::sync
