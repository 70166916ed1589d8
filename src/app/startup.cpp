#include "app/startup.h"

#include <windows.h>

#include "app/ending.h"
#include "app/publisher_keys.h"
#include "app/self_update.h"
#include "app/update_reports.h"
#include "app/update_swap.h"
#include "app/version.h"
#include "sync/manifest_acceptance.h"
#include "ui/application.h"
#include "ui/animation.h"
#include "ui/cleanup_dialog.h"
#include "ui/main_window.h"
#include "util/all_in_one.h"
#include "util/files.h"
#include "util/ini_file.h"
#include "util/instance_lock.h"

namespace qs {

namespace {

// Held by the copy that runs; its name is the program's own in the user's session.
const wchar_t kInstanceLockName[] = L"Local\\Quillsync.Brevalo.TOrvandel";
// How long a copy that finds another one starting waits for its window before it leaves it alone.
constexpr DWORD kHandOverWaitMs = 15000;

}  // namespace

int RunProgram(const SwapTimings& timings) {
    const std::wstring dataFolder = ExpandEnvVars(L"%appdata%") + L"\\Tamberwick\\Quillsync";
    // Copies started at the same moment: the one that holds the lock goes on; the others wait for
    // its window and hand over to it (or go on themselves when it ends first), before any window
    // or taskbar entry of theirs exists.
    InstanceLock lock(kInstanceLockName);
    StartDecision swap;
    for (;;) {
        if (!lock.Hold(0)) {
            DWORD start = GetTickCount();
            for (;;) {
                ActivateRunningInstance(MainWindow::kClassName);  // ends this copy when the window is there
                if (lock.Hold(100)) break;
                // A new version on trial that nobody watches any more is given its time, then ended.
                if (HandleUnwatchedTrial(dataFolder, timings.trialLimitMs)) start = GetTickCount();
                // Still starting (a slow update check, its warning waiting for the player): it will
                // show itself.
                if (GetTickCount() - start >= kHandOverWaitMs) return 0;
            }
        }
        // A swap that an earlier start left half-done is finished or undone first.
        ConfigureSwap(SwapEnvironment{dataFolder, ProgramFilePath(), ProgramVersion, timings, &lock, nullptr});
        swap = RecoverSwapAtStart();
        if (swap.role != StartRole::WaitForWatcher) break;
        // Another process runs a swap: its outcome (the new program's window or the old one's)
        // decides where this start goes.
        lock.Release();
        if (!WaitForSwapWatcher(timings.trialLimitMs + kHandOverWaitMs)) return 0;
    }
    if (swap.role == StartRole::End) return 0;

    sync::InstallPublisherKeys(PublisherKeys, MinimumSerial);
    Application& app = Application::Instance();
    // The taskbar entry bears the application title from the first moment on.
    app.Initialize(L"Brevalo Update");
    SetAnimationOwner(app.Window());

    ActivateRunningInstance(MainWindow::kClassName);

    if (!DirectoryExists(dataFolder)) ForceDirectories(dataFolder);
    ConfigureSwap(SwapEnvironment{dataFolder, ProgramFilePath(), ProgramVersion, timings, &lock, app.Window()});
    if (swap.rolledBack) {
        MessageBoxW(app.Window(), RolledBackText(swap.rolledBack->version, ProgramVersion).c_str(), kUpdateBoxCaption,
                    kUpdateBoxFlags);
        ReportAtStart(HoldLine(*swap.rolledBack));
    }
    const bool trial = swap.role == StartRole::Trial;
    // A new version on trial checks for no update: it is the update.
    std::shared_ptr<const sync::AcceptedManifest> accepted;
    if (!trial) {
        // The self-update check runs here, before any window of the program exists.
        ApplyOfflineTestSwitch();
        accepted = CheckForUpdate(dataFolder, ProgramVersion, app.Window());
        SetForegroundWindow(app.Window());
    }
    // Asked to close while the update check showed its warning: nothing more is started.
    if (app.CloseRequested()) {
        EndRunningTransfers(0);
        return 0;
    }

    ActivateRunningInstance(MainWindow::kClassName);

    app.Initialize(L"Brevalo Update");
    MainWindow main;
    CleanupDialog cleanup;
    main.AcceptedManifest = accepted;  // what the tools are fetched by until the first check
    main.Create(app.Window());
    cleanup.Create(app.Window(), &main);
    main.SetCleanupDialog(&cleanup);
    app.SetMainForm(main.Handle());
    WatchAfterStart(main, trial, timings.proofMs);
    const int code = app.Run();
    // Before the windows and what their transfers use go.
    EndRunningTransfers(static_cast<UINT>(code));
    return code;
}

}  // namespace qs
