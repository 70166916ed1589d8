#include "sync/check_worker.h"

#include <memory>

#include "sync/beside_messages.h"
#include "sync/file_content.h"
#include "util/all_in_one.h"

namespace qs::sync {

std::optional<CheckOutcome> BuildCheckListsBesideMessages(const Manifest& manifest, const CheckPlaces& places,
                                                          const std::function<bool()>& abandon) {
    // Owned by the work, which may outlive this call when the program ends.
    struct Shared {
        Manifest manifest;
        CheckPlaces places;
        CheckOutcome outcome;
    };
    auto shared = std::make_shared<Shared>(Shared{manifest, places, {}});
    const bool finished = RunBesideMessages(
        [shared](const std::atomic<bool>& cancel) {
            const CheckPlaces& at = shared->places;
            bool anyExpectation = false;
            for (const ModEntry& entry : shared->manifest.mods.entries) anyExpectation |= entry.expected.Any();
            LocalFileJudge judge(anyExpectation ? LoadHashCache(at.hashCacheFile) : HashCache{}, &cancel);
            shared->outcome = BuildCheckLists(
                shared->manifest, FolderFiles::List(at.modsFolder), FolderFiles::List(at.versionFolder),
                [&](const std::wstring& name) {
                    return MoveFileTo(at.modsFolder + name, at.versionFolder + name, true);
                },
                [&](const std::wstring& name, const FileExpectation& expected) {
                    return judge.Judge(at.versionFolder + name, expected);
                });
            // A check cut short knows too little to replace what the last one remembered.
            if (anyExpectation && !cancel.load()) SaveHashCache(at.hashCacheFile, judge.Seen());
        },
        abandon);
    if (!finished) return std::nullopt;
    return std::move(shared->outcome);
}

}  // namespace qs::sync
