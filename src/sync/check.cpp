/*
 * Builds the check's lists from a manifest and two folder listings, comparing names after a case
 * fold. FolderFiles keeps only folded names, so Has, Add and Remove all go through FoldFileName.
 * BuildCheckLists works on its own copies of both listings, moves loose copies in through a
 * callback, updates those copies as files move so that later entries see the moves, and judges
 * files in place through a second callback.
 */
#include "sync/check.h"

#include <windows.h>

#include <climits>

#include "sync/names.h"

namespace qs::sync {

namespace {

// ASCII letters are uppercased in place, and the invariant-locale mapping runs only when a
// non-ASCII character is present. If that mapping gives a different length, the ASCII-only fold is
// kept; "mod.JAR" becomes "MOD.JAR" without calling LCMapStringW.
std::wstring FoldFileName(const std::wstring& name) {
    std::wstring folded(name);
    bool ascii = true;
    for (wchar_t& c : folded) {
        if (c >= 0x80) ascii = false;
        else if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    if (!ascii && !folded.empty()) {
        std::wstring upper(folded.size(), L'\0');
        int n = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, folded.data(), static_cast<int>(folded.size()),
                             upper.data(), static_cast<int>(upper.size()));
        if (n == static_cast<int>(upper.size())) folded = std::move(upper);
    }
    return folded;
}

}  // namespace

FolderFiles FolderFiles::List(const std::wstring& folder) {
    FolderFiles files;
    std::wstring pattern = folder;
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW(pattern.c_str(), &fd);
    // A folder that is missing or cannot be listed gives an empty set.
    if (find == INVALID_HANDLE_VALUE) return files;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        files.Add(fd.cFileName);
        if (fd.cAlternateFileName[0]) files.Add(fd.cAlternateFileName);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return files;
}

// The empty name is never reported present, even after Add("").
bool FolderFiles::Has(const std::wstring& name) const { return !name.empty() && folded_.count(FoldFileName(name)) != 0; }
void FolderFiles::Add(const std::wstring& name) { folded_.insert(FoldFileName(name)); }
void FolderFiles::Remove(const std::wstring& name) { folded_.erase(FoldFileName(name)); }

bool CheckResult::BelongsTo(const std::wstring& folder) const {
    return !folder.empty() && FoldFileName(gameFolder) == FoldFileName(folder);
}

int ClampToInt(long long value) {
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

CheckOutcome BuildCheckLists(Manifest manifest, FolderFiles loose, FolderFiles version, const MoveLoose& moveLoose,
                             const JudgeFile& judge) {
    CheckOutcome out;
    std::unordered_set<std::wstring> reported, reportedInvalid;
    // Each skipped name gets a note holding its index in skipped, which is how NameOf finds the
    // name again.
    auto skip = [&](CheckNote::Kind kind, const std::wstring& name) {
        out.notes.push_back({kind, out.skipped.size()});
        out.skipped.push_back(name);
    };
    auto usable = [&](const std::wstring& name) {
        if (IsUsableName(name)) return true;
        // reported makes an unusable name noted only once, even when it repeats or appears in both
        // the modlist and the dellist.
        if (reported.insert(name).second) skip(CheckNote::Kind::Unusable, name);
        return false;
    };
    // A loose copy goes into the version folder unless a file of that name already lies there.
    auto tidy = [&](const std::wstring& name) {
        // The sets change only when moveLoose reports that the move happened, so a failed move
        // leaves the name counted as loose and absent from the version folder.
        if (loose.Has(name) && !version.Has(name) && moveLoose(name)) {
            loose.Remove(name);
            version.Add(name);
        }
    };
    // A mod is never offered for deletion. The removable names are few and the mods may be many:
    // the set holds the former, and the mods are looked up in it (before their names move on).
    FolderFiles removableNames, removableMods;
    for (const ModEntry& entry : manifest.removable.entries) removableNames.Add(entry.name);
    if (!manifest.removable.entries.empty())
        for (const ModEntry& entry : manifest.mods.entries)
            if (removableNames.Has(entry.name)) removableMods.Add(entry.name);

    out.missing.reserve(manifest.mods.entries.size());
    out.details.reserve(manifest.mods.entries.size());
    out.notes.reserve(manifest.mods.entries.size());
    for (ModEntry& entry : manifest.mods.entries) {
        // Every entry adds to serverSizeKb, unusable and invalid ones included, because the sum is
        // taken before any skip.
        out.serverSizeKb += entry.sizeKb;
        if (!usable(entry.name)) continue;
        if (entry.expected.invalid) {
            if (reportedInvalid.insert(entry.name).second) skip(CheckNote::Kind::Invalid, entry.name);
            continue;
        }
        if (entry.expected.sha256) ++out.entriesWithHash;
        tidy(entry.name);
        CheckNote::Kind missingAs = CheckNote::Kind::Missing;
        if (version.Has(entry.name)) {
            // A file that is present counts as in place when the manifest gives nothing to compare
            // or when no judge was passed.
            if (!entry.expected.Any() || !judge) continue;
            const FileVerdict verdict = judge(entry.name, entry.expected);
            if (verdict.matches) {
                if (verdict.byContent) ++out.verifiedByContent;
                continue;
            }
            missingAs = CheckNote::Kind::Differs;
        }
        // missing, details and notes grow in step here, so a Missing or Differs note's at is also
        // the index into details.
        out.notes.push_back({missingAs, out.missing.size()});
        out.missing.push_back(std::move(entry.name));
        out.details.push_back({entry.expected, missingAs == CheckNote::Kind::Differs});
        out.missingSizeKb += entry.sizeKb;
    }
    // The mod entries' names were moved out above, so these entries are freed before the dellist
    // pass; the removable entries are still needed.
    std::vector<ModEntry>().swap(manifest.mods.entries);
    for (const ModEntry& entry : manifest.removable.entries) {
        if (!usable(entry.name)) continue;
        if (removableMods.Has(entry.name)) continue;
        tidy(entry.name);
        if (version.Has(entry.name)) out.deletable.push_back(entry.name);
    }
    out.missing.shrink_to_fit();
    out.details.shrink_to_fit();
    out.notes.shrink_to_fit();
    return out;
}

}  // namespace qs::sync
