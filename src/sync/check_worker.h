#pragma once
// The check's list building off the window's thread: the loose copies are tidied, the files in
// place judged (read where their hashes are not known yet) and the hash cache written again,
// while the window keeps answering its messages.
#include <functional>
#include <optional>
#include <string>

#include "sync/check.h"

namespace qs::sync {

struct CheckPlaces {
    std::wstring modsFolder;     // with its trailing backslash
    std::wstring versionFolder;  // with its trailing backslash
    std::wstring hashCacheFile;
};

// The lists of BuildCheckLists for manifest, with the files judged by their bytes; nullopt when
// the program began to end meanwhile (abandon() or a WM_QUIT): the work stops between two reads.
std::optional<CheckOutcome> BuildCheckListsBesideMessages(Manifest manifest, const CheckPlaces& places,
                                                          const std::function<bool()>& abandon);

}  // namespace qs::sync
