#pragma once
// The swap of the running program for a new version, and the repair of a swap that an
// interruption left half-done. The sequence (update_journal.h has the record):
//
//   1. The old program (the watcher) records each step before it takes it: it moves the verified
//      new program from the data folder next to itself, renames it to its release name (a file
//      that another program holds is tried again for a while), checks it once more from a handle
//      that nobody may write, rename or delete through, and starts it from that file while it is
//      held. The old program's own file is never touched.
//   2. The watcher lets the single-instance guard go (the new program passes it) and waits. The
//      new program, once its main window has existed and answered for a few seconds, records the
//      proof; the watcher ends, and the new program removes the old file as soon as the
//      watcher's process has ended (waited for by its handle).
//   3. A new program that ends before that, or has not proved itself in time (it is ended), is
//      removed again; its version is held back, and the old program comes up, saying so.
//   4. Any later start first repairs what the record says is half-done.
#include <windows.h>

#include <optional>
#include <string>

#include "app/update_journal.h"
#include "sync/manifest.h"

namespace qs {

class InstanceLock;

struct SwapTimings {
    DWORD proofMs = 3000;        // the new program's window answers this long before it counts as proved
    DWORD trialLimitMs = 60000;  // a trial that has not proved itself by then is ended
    DWORD busyRetryMs = 15000;   // a file that another program holds (a scanner) is tried again this long
    // Only in builds for the tests: the swap stops this long after the step was taken, so that a
    // test can interrupt it there or hold a file meanwhile.
    std::optional<SwapStep> pauseAfter;
    DWORD pauseMs = 0;
};
// The timings with QS_TEST_SWAP_PROOF_MS, QS_TEST_SWAP_TRIAL_MS, QS_TEST_SWAP_BUSY_MS,
// QS_TEST_SWAP_PAUSE_AFTER (a step's name) and QS_TEST_SWAP_PAUSE_MS applied; called only by
// program variants built for the tests.
SwapTimings SwapTimingsFromEnvironment(SwapTimings timings);

// Where the start-up runs; set once before the update check.
struct SwapEnvironment {
    std::wstring dataFolder;
    std::wstring programFile;
    std::wstring programVersion;
    SwapTimings timings;
    InstanceLock* instanceLock = nullptr;  // the single-instance guard's lock, let go during a trial
    HWND owner = nullptr;                  // the application window (hidden during a trial)
};
void ConfigureSwap(const SwapEnvironment& environment);
const SwapEnvironment& SwapSetup();

// The new program as the update check leaves it: verified and stored in the data folder.
struct SwapRequest {
    std::wstring newVersion;
    std::wstring downloaded;   // full name in the data folder
    std::wstring updateName;   // 20 digits + ".exe"
    std::wstring releaseName;  // "Quillsync Brevalo v" + newVersion + ".exe"
    sync::FileExpectation expected;  // what the manifest says the program is (may give nothing)
};

enum class SwapResult {
    NotInstalled,       // the new program could not be put in place or started; nothing held
    NotAsDescribed,     // what lies in the data folder is not the program that was verified
    FolderNotWritable,  // the program's folder or the data folder takes no file
    RolledBack,         // the new program ran and failed: it is removed and its version held back
};
struct SwapOutcome {
    SwapResult result = SwapResult::NotInstalled;
    HeldUpdate hold;  // RolledBack
};
// Runs the swap. When the new program has proved itself the process ends (exit code 0);
// otherwise the old program is as it was and the start-up goes on.
SwapOutcome RunSwap(const SwapRequest& request);

// What the start-up does after looking at a swap record.
enum class StartRole {
    Normal,         // no swap pending (any left-over was repaired): the usual start
    Trial,          // this is the new program on trial: no update check, prove the window
    End,            // end at once with exit code 0 (handed over, or a trial already judged)
    WaitForWatcher, // another process runs the swap: let the guard go, wait for it, start again
};
struct StartDecision {
    StartRole role = StartRole::Normal;
    std::optional<HeldUpdate> rolledBack;  // a rollback done now: the player is told
};
// Reads the record in the data folder and finishes or undoes what it says is half-done.
StartDecision RecoverSwapAtStart();

// Waits (answering messages) until no process runs a swap any more, at most waitMs; false when
// one still does.
bool WaitForSwapWatcher(DWORD waitMs);

// For a copy waiting for the single-instance guard: a trial that nobody watches any more (its
// watcher was ended) and that has not proved itself within its time is ended here, so that the
// guard comes free and the start repairs the swap. True while such a trial runs within its time.
bool HandleUnwatchedTrial(const std::wstring& dataFolder, DWORD trialLimitMs);

// The new program's side, from its main window: records the proof once. True when this process
// was the trial and now is proved.
bool RecordProof();
// After the proof: once the old program's process has ended, its file goes and the record with
// it. True when nothing is left to do.
bool FinishAfterProof();

// The box after a rollback: "Не удалось запустить новую версию программы (X).\nПрограмма
// запустится в текущей версии Y."
std::wstring RolledBackText(const std::wstring& newVersion, const std::wstring& currentVersion);

}  // namespace qs
