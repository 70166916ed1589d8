#include "sync/check_worker.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "sync/beside_messages.h"
#include "sync/file_content.h"
#include "sync/names.h"
#include "util/all_in_one.h"

namespace qs::sync {

namespace {

// Files are read on as many threads as the machine has cores, up to four.
unsigned HashingThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : std::min(cores, 4u);
}

}  // namespace

std::optional<CheckOutcome> BuildCheckListsBesideMessages(Manifest manifest, const CheckPlaces& places,
                                                          const std::function<bool()>& abandon) {
    // Owned by the work, which may outlive this call when the program ends.
    struct Shared {
        Manifest manifest;
        CheckPlaces places;
        CheckOutcome outcome;
    };
    // The manifest is moved in, not copied: at 100,000 entries a second copy is many megabytes.
    auto shared = std::make_shared<Shared>(Shared{std::move(manifest), places, {}});
    const bool finished = RunBesideMessages(
        [shared](const std::atomic<bool>& cancel) {
            const CheckPlaces& at = shared->places;
            bool anyExpectation = false;
            for (const ModEntry& entry : shared->manifest.mods.entries) anyExpectation |= entry.expected.Any();
            LocalFileJudge judge(anyExpectation ? LoadHashCache(at.hashCacheFile) : HashCache{}, &cancel);
            // The files in place that are to be compared by hash are read first, several at once.
            std::vector<std::pair<std::wstring, FileExpectation>> inPlace;
            for (const ModEntry& entry : shared->manifest.mods.entries)
                if (entry.expected.sha256 && IsUsableName(entry.name))
                    inPlace.emplace_back(at.versionFolder + entry.name, entry.expected);
            judge.Prepare(inPlace, HashingThreads());
            shared->outcome = BuildCheckLists(
                std::move(shared->manifest), FolderFiles::List(at.modsFolder), FolderFiles::List(at.versionFolder),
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
    shared->manifest = Manifest{};  // let go before the report is written
    return std::move(shared->outcome);
}

}  // namespace qs::sync
