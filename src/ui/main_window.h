#pragma once
// The main window. Its handlers live in files by feature:
//   main_window.cpp           creation, layout, event dispatch, status log
//   main_window_behaviour.cpp start-up tick, focus sink, drag, status-panel reveal, turbo box, closing
//   main_window_folder.cpp    settings, game folder validation and its buttons
//   main_window_sync.cpp      compatibility check, synchronisation run, turbo dispatcher and workers
//   main_window_tools.cpp     the extra settings tool
//   main_window_forge.cpp     Forge installer
#include <windows.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "skin/skin_form.h"
#include "net/download.h"
#include "sync/check.h"
#include "sync/hash_cache.h"
#include "sync/manifest_trust.h"
#include "ui/status_log.h"
#include "ui/taskbar_progress.h"
#include "util/ini_file.h"

namespace qs {

class CleanupDialog;
class TurboWorker;
struct TurboJob;
namespace net {
class HttpClient;
class HostPool;
}

// The heights of the main window below its action buttons.
enum class Layout : unsigned char {
    Actions = 0,      // no progress bars
    OneBar = 1,       // one full-width progress bar
    WorkerBars = 2,   // the five turbo workers' bars
};

// A window-message timer of the main window; `closing` turns the dispatch timer into the closing sequence.
struct FormTimer {
    UINT_PTR id;
    UINT interval;
    bool enabled = false;
    bool closing = false;
};

class MainWindow : public skin::SkinForm {
public:
    static constexpr const wchar_t* kClassName = L"TOrvandel";

    MainWindow();
    ~MainWindow() override;
    // Creates the window (running OnCreate) and shows it centred on the screen.
    void Create(HWND owner);
    void SetCleanupDialog(CleanupDialog* dialog) { cleanupDialog_ = dialog; }

    // Status log.
    // The four forms: Console(Heading, Stamped, text); Console(Heading{..}, text) with a time stamp;
    // Console(Stamped{..}, text) without a section; Console(text), time-stamped.
    struct Heading { bool value; };
    struct Stamped { bool value; };
    void Console(bool heading, bool stamped, const std::wstring& text);
    void Console(Heading head, const std::wstring& text) { Console(head.value, true, text); }
    void Console(Stamped time, const std::wstring& text) { Console(false, time.value, text); }
    void Console(const std::wstring& text) { Console(false, true, text); }
    bool CheckConnectionAndReport();
    StatusLog& Log() { return log_; }
    // Progress on the program's taskbar entry (the application window's).
    TaskbarReport& Taskbar();
    // Shows the taskbar progress through another implementation (before anything is shown).
    void UseTaskbar(std::unique_ptr<TaskbarProgress> taskbar);

    // Layout sizes derived from the design positions, at the window's DPI.
    int CompactWidth() const { return CompactWidthAt(Dpi()); }    // Wc
    int CompactHeight() const { return CompactHeightAt(Dpi()); }  // Hc
    int ActionsHeight() const { return ActionsHeightAt(Dpi()); }  // Ha
    int WideWidth() const { return WideWidthAt(Dpi()); }          // Wf
    int ProgressHeight() const { return ProgressHeightAt(Dpi()); }
    // A control's width at the window's DPI for a design width, its left edge staying.
    int ScaledWidth(HWND control, int designWidth) const;

    // Controls, by their names.
    HWND statusGroup = nullptr, statusLogView = nullptr;
    HWND folderGroup = nullptr, folderStateLabel = nullptr, folderEdit = nullptr, openFolderButton = nullptr,
         chooseFolderButton = nullptr, launcherFolderButton = nullptr;
    HWND actionsGroup = nullptr, checkButton = nullptr, syncButton = nullptr, turboCheck = nullptr,
         setupsCheck = nullptr, exitButton = nullptr;
    HWND focusSink = nullptr, forgeInstallButton = nullptr;
    std::array<HWND, 5> progressBars{};
    HWND ProgressBar(int number) const { return progressBars.at(static_cast<size_t>(number - 1)); }

    FormTimer startTimer{1, 1};
    FormTimer folderCheckTimer{5, 1000};
    FormTimer dispatchTimer{6, 1};
    void SetTimerEnabled(FormTimer& timer, bool enabled);

    // Program-wide values fixed at creation.
    std::wstring DataFolder;
    std::wstring GameVersion;
    std::wstring ModsUrlFolder;
    std::unique_ptr<IniFile> SettingsIni;
    std::unique_ptr<IniFile> ManifestIni;

    // Game folder state.
    std::wstring GameFolder;
    std::wstring LauncherGameDir;
    bool LauncherFileFound = false;
    bool RestoreAfterCleanup = false;
    std::wstring ModsFolder() const { return GameFolder + L"\\mods\\"; }
    std::wstring VersionModsFolder() const { return GameFolder + L"\\mods\\" + GameVersion + L"\\"; }
    // The hashes of the mods in place, remembered between checks.
    std::wstring HashCacheFile() const { return DataFolder + L"\\FileHashes.dat"; }
    // True while the check reads the files in place (the window answers meanwhile).
    bool CheckRunning() const { return checkRunning_; }

    // The last check's result, for the game folder it was made for; none before the first check
    // and after a change of game folder (until the next check).
    std::optional<sync::CheckResult> LastCheck;
    // The result of the last check when it belongs to the current game folder; nullptr otherwise.
    const sync::CheckResult* CurrentCheck() const;
    // Sets the game folder; another folder than the checked one drops the check's result and
    // disables the synchronisation until the next check.
    void UseGameFolder(const std::wstring& folder);
    // The manifest the program accepted last (at start-up or by a check); nullptr when none was.
    std::shared_ptr<const sync::AcceptedManifest> AcceptedManifest;

    // Run state.
    double RunStartTime = 0;
    int ObtainedCount = 0;
    int ObtainedSizeKb = 0;
    int PendingCount = 0;
    // The entry each turbo worker is fetching (empty: the worker is free).
    std::array<std::unique_ptr<TurboJob>, 5> workerSlots;

    // Handlers.
    void OnCreate();
    void OnShow();
    void OnStartTick();
    void OnFolderCheckTick();
    void OnDispatchTick();
    void OnCloseQuery(bool& CanClose);
    void OnExitClick();
    void OnFolderLabelMouseDown();
    void OnActionsGroupMouseMove();
    void OnTurboCheckMouseUp();
    void OnSetupsCheckMouseUp();
    void OnStatusLogDblClick();
    void LoadSettings();
    void SaveSettings();
    bool ReadLauncherGameDir();
    void ValidateGameFolder();
    void OnChooseFolderClick();
    void OnLauncherFolderClick();
    void OnOpenFolderClick();
    void OnFolderEditDblClick();
    void OnFolderEditEnter();
    void ChangeLayout(Layout layout);
    void OnCheckClick();
    void OnSyncClick();
    void FinishSyncRun();
    void ShowCleanupDialog();
    void StartWorker(int number, int entry, const std::wstring& url, const std::wstring& target);
    // The workers whose end messages came in one burst are free; the next entries go out now.
    void OnWorkersEnded(const std::vector<int>& numbers);
    bool FetchAndStartSetupsTool();
    // The log's lines for a fetched program that was not started: the file at its path is no
    // longer the one that was checked.
    void ReportChangedAfterCheck(const std::wstring& program);
    // What the accepted manifest says of the programs the host serves (nothing without one).
    sync::ProgramExpectations ServedPrograms() const;
    void OnSetupsItemClick();
    void OnForgeItemClick();
    void OnForgeInstallClick();

    void ParkFocus();
    // Applies a turbo worker's posted effects (WM_QS_FLOW_*); false for any other message.
    bool HandleSyncMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // A worker's result or retry line (false for any other message).
    bool ApplyWorkerEffect(UINT msg, WPARAM wParam, LPARAM lParam);

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnControlEvent(skin::ControlEvent event, HWND control) override;
    void OnCommand(HWND control, WORD code) override;
    SIZE RescaledSize(SIZE size, int oldDpi, int newDpi) const override;
    void OnDpiApplied(int oldDpi) override;

private:
    int CompactWidthAt(int dpi) const;
    int CompactHeightAt(int dpi) const;
    int ActionsHeightAt(int dpi) const;
    int WideWidthAt(int dpi) const;
    int ProgressHeightAt(int dpi) const;
    int LayoutHeight(Layout layout) const;
    int ChooseFolderWidth() const;  // with or without the launcher button beside it
    void FitSingleBar();            // the one progress bar across the window's width
    void CreateControls();
    void DispatchTurboWorkers();  // the dispatch timer's work while not closing
    void OnTimer(UINT_PTR id);
    std::wstring Caption(HWND control) const;

    StatusLog log_;
    std::unique_ptr<TaskbarReport> taskbar_;
    CleanupDialog* cleanupDialog_ = nullptr;
    ULONGLONG runStartTick_ = 0;  // RunStartTime on the monotonic clock
    size_t runListed_ = 0;        // the entries the run set out to fetch
    bool syncRunning_ = false;    // from the start of a run until FinishSyncRun
    bool setupsFetching_ = false; // FetchAndStartSetupsTool is downloading the tool
    bool checkRunning_ = false;   // OnCheckClick is downloading the manifest or reading files beside the messages
    // The hashes of the files this run stored verified, for the next check's cache.
    sync::HashCache verifiedDownloads_;
    void RememberVerifiedDownload(const std::wstring& target, const DownloadResult& download);
    void DropCheckResult();
    std::array<std::unique_ptr<TurboWorker>, 5> workers_;  // started at their first entry
    std::shared_ptr<net::HttpClient> runClient_;              // the sequential run's connection
    // The mirrors of the manifest the last check accepted, and the hosts of the run under way
    // (the program's own first), made at the start of each run.
    std::vector<std::wstring> checkedMirrors_;
    bool ownHostUsable_ = true;  // the own host delivered the manifest the last check accepted
    std::shared_ptr<net::HostPool> runHosts_;
};

}  // namespace qs
