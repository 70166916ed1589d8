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
#include "ui/status_log.h"
#include "util/ini_file.h"

namespace qs {

class TOrvandel2;
class TFlow;

// A window-message timer of the main window with the toolkit's Enabled and Tag.
struct FormTimer {
    UINT_PTR id;
    UINT interval;
    bool enabled = false;
    int Tag = 0;
};

class TOrvandel : public skin::SkinForm {
public:
    static constexpr const wchar_t* kClassName = L"TOrvandel";

    TOrvandel();
    ~TOrvandel() override;
    // Creates the window (running FormCreate) and shows it centred on the screen.
    void Create(HWND owner);
    void SetCleanupDialog(TOrvandel2* dialog) { cleanupDialog_ = dialog; }

    // Status log.
    // The four forms: Console(IsHead, NdTime, outt); Console(IsHead{..}, outt) with a time stamp;
    // Console(NdTime{..}, outt) without a section; Console(outt), time-stamped.
    struct IsHead { bool value; };
    struct NdTime { bool value; };
    void Console(bool isHead, bool ndTime, const std::wstring& outt);
    void Console(IsHead head, const std::wstring& outt) { Console(head.value, true, outt); }
    void Console(NdTime time, const std::wstring& outt) { Console(false, time.value, outt); }
    void Console(const std::wstring& outt) { Console(false, true, outt); }
    bool conecteon();
    StatusLog& Log() { return log_; }

    // Layout sizes derived from the design positions.
    int CompactWidth() const;   // Wc
    int CompactHeight() const;  // Hc
    int ActionsHeight() const;  // Ha
    int WideWidth() const;      // Wf
    int ProgressHeight() const;

    // Controls, by their names.
    HWND sGroupBox1 = nullptr, sMemo1 = nullptr;
    HWND sGroupBox2 = nullptr, sLabel1 = nullptr, sEdit1 = nullptr, sButtonOpenFolder = nullptr,
         sButtonSetFolder = nullptr, sButtonCopyTL = nullptr;
    HWND sGroupBox3 = nullptr, sButtonCheck = nullptr, sButtonDownload = nullptr, sCheckBox1 = nullptr,
         sCheckBox2 = nullptr, sButtonExit = nullptr;
    HWND Button1 = nullptr, sButtonInstF = nullptr;
    std::array<HWND, 5> sProgressBars{};
    HWND sProgressBar(int number) const { return sProgressBars.at(static_cast<size_t>(number - 1)); }

    FormTimer Timer1{1, 1};
    FormTimer Timer5{5, 1000};
    FormTimer Timer6{6, 1};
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
    bool LauncherFileFound = false;    // sButtonCopyTL's Tag
    bool RestoreAfterCleanup = false;  // the window's Tag
    std::wstring ModsFolder() const { return GameFolder + L"\\mods\\"; }
    std::wstring VersionModsFolder() const { return GameFolder + L"\\mods\\" + GameVersion + L"\\"; }

    // Results of the last check.
    std::optional<std::vector<std::wstring>> MissingMods;
    std::optional<std::vector<std::wstring>> DeletableMods;
    int MissingModsSizeKb = 0;
    int ServerModsSizeKb = 0;

    // Run state.
    double RunStartTime = 0;
    int ObtainedCount = 0;
    int ObtainedSizeKb = 0;
    int PendingCount = 0;
    std::array<TFlow*, 5> FlowSlots{};

    // Handlers.
    void FormCreate();
    void FormShow();
    void Timer1Timer();
    void Timer5Timer();
    void Timer6Timer();
    void FormCloseQuery(bool& CanClose);
    void sButtonExitClick();
    void sLabel1MouseDown();
    void sGroupBox3MouseMove();
    void sCheckBox1MouseUp();
    void sCheckBox2MouseUp();
    void sMemo1DblClick();
    void LoadSettings();
    void SaveSettings();
    bool ReadLauncherGameDir();
    void ValidateGameFolder();
    void sButtonSetFolderClick();
    void sButtonCopyTLClick();
    void sButtonOpenFolderClick();
    void sEdit1DblClick();
    void sEdit1Enter();
    void ChngSize(unsigned char SScript);
    void sButtonCheckClick();
    void sButtonDownloadClick();
    void FinishSyncRun();
    void ShowCleanupDialog();
    void FlowRun(int number, int Numberr, const std::wstring& FromInet, const std::wstring& SaveTo);
    void FlowEnded(int number);
    bool StartSetupsPlus();
    void sTitleBar1Items0MouseUp();
    void sTitleBar1Items2MouseUp();
    void sButtonInstFClick();

    void FocusSink();
    // Applies a turbo worker's posted effects (WM_QS_FLOW_*); false for any other message.
    bool HandleSyncMessage(UINT msg, WPARAM wParam, LPARAM lParam);

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnControlEvent(skin::ControlEvent event, HWND control) override;
    void OnCommand(HWND control, WORD code) override;

private:
    void CreateControls();
    void TurboDispatch();  // Timer6's branch while its Tag is 0
    void OnTimer(UINT_PTR id);
    std::wstring Caption(HWND control) const;

    StatusLog log_;
    TOrvandel2* cleanupDialog_ = nullptr;
    ULONGLONG runStartTick_ = 0;  // RunStartTime on the monotonic clock
    bool syncRunning_ = false;    // from the start of a run until FinishSyncRun
    bool setupsFetching_ = false; // StartSetupsPlus is downloading the tool
};

}  // namespace qs
