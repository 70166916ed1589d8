/*
 * Builds the main window, works out its layout sizes from the design, rescales it on DPI changes
 * and routes its messages. Create makes the controls and attaches the status log, then runs
 * OnCreate, which shrinks the window to its compact size and sets up the data folder and INI
 * files. Only then does it centre the window, start the start-up timer and show it. Window
 * messages, control events and button clicks each go to a named handler. Layout sizes come from
 * controls' design boxes plus fixed margins, so RescaledSize can spot a window that sits in one of
 * its layouts and carry it to the same layout at the new DPI.
 */
#include "ui/main_window.h"

#include <windowsx.h>

#include "net/download.h"
#include "net/http_client.h"
#include "skin/log_view.h"
#include "sync/turbo.h"
#include "skin/theme.h"
#include "skin/keyboard.h"
#include "ui/animation.h"
#include "ui/application.h"
#include "util/all_in_one.h"
#include "util/files.h"

namespace qs {


using skin::ControlEvent;
using skin::Font;

namespace {
// Face names for the Font calls throughout CreateControls.
const wchar_t kTahoma[] = L"Tahoma";
const wchar_t kComic[] = L"Comic Sans MS";
}  // namespace

MainWindow::MainWindow() = default;
MainWindow::~MainWindow() = default;

void MainWindow::Create(HWND owner) {
    skin::FrameStyle style;
    style.border = 3;
    style.closeBox = true;
    CreateForm(kClassName, L"Orvandel", 838, 325, owner, style);
    CreateControls();
    // OnCreate must follow CreateControls, because its CompactWidth and CompactHeight read
    // folderGroup's design box.
    AdoptDesign();
    skin::HideFocusMarks(Handle());
    log_.Attach(statusLogView, Handle());
    OnCreate();
    // First position: centred on the screen.
    RECT r = Bounds();
    // Centring uses the size OnCreate set: a 406 x 133 window on a 1920 x 1080 screen lands at
    // 757, 474.
    int w = r.right - r.left, h = r.bottom - r.top;
    SetBounds(GetSystemMetrics(SM_CXSCREEN) / 2 - w / 2, GetSystemMetrics(SM_CYSCREEN) / 2 - h / 2, w, h);
    // The start timer's interval is 1 ms, so OnStartTick runs soon after Create returns and the
    // message loop runs.
    SetTimerEnabled(startTimer, true);
    ShowWindow(Handle(), SW_SHOW);
    UpdateWindow(Handle());
}

void MainWindow::CreateControls() {
    HWND client = Client();
    HFONT tahoma = Font(kTahoma, 11);
    HFONT groupFont = Font(kComic, 11, true);
    HFONT big = Font(kComic, 16);
    SendMessageW(client, WM_SETFONT, reinterpret_cast<WPARAM>(tahoma), FALSE);

    // Hidden at start, since the compact width (406 at 96 DPI) ends before this group's left edge
    // at 400 + 13 margin.
    statusGroup = skin::CreateGroupBox(client, L"Статус", skin::Box{400, 0, 417, 258}, groupFont, skin::color::Text, false);
    ShowWindow(statusGroup, SW_HIDE);
    statusLogView = skin::CreateLogView(statusGroup, skin::Box{8, 16, 401, 234}, Font(kTahoma, 11, true), RGB(230, 238, 255));
    skin::SetHint(statusLogView, L"Двойной клик чтобы открыть \"Статус.txt\"");

    folderGroup = skin::CreateGroupBox(client, L"Путь к папке с игрой", skin::Box{8, 0, 385, 97}, groupFont,
                                      RGB(230, 238, 255), true);
    folderStateLabel = skin::CreateLabel(folderGroup, L"Неправильный путь к папке с игрой!", skin::Box{8, 36, 369, 33},
                                Font(kComic, 16), RGB(239, 239, 239));
    folderEdit = skin::CreateReadOnlyEdit(folderGroup, skin::Box{8, 19, 289, 24}, tahoma, RGB(230, 238, 255));
    skin::SetControlCursor(folderEdit, IDC_ARROW);
    skin::SetHint(folderEdit, L"Двойной клик чтобы скопировать в буфер обмена");
    openFolderButton = skin::CreateButton(folderGroup, L"Открыть", skin::Box{296, 19, 81, 21}, tahoma);
    chooseFolderButton = skin::CreateButton(folderGroup, L"Указать", skin::Box{8, 68, 369, 21}, tahoma);
    launcherFolderButton = skin::CreateButton(folderGroup, L"TL", skin::Box{344, 68, 33, 21}, tahoma);
    skin::SetHint(launcherFolderButton, L"Указать путь как в TLauncher Legacy");
    // ChooseFolderWidth reads this button's visibility to size the choose button, so showing or
    // hiding it needs a width update.
    ShowWindow(launcherFolderButton, SW_HIDE);
    EnableWindow(launcherFolderButton, FALSE);
    // The label lies over the folder button's row; keep the buttons above it.
    SetWindowPos(folderStateLabel, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    // Hidden and disabled until the folder is found valid; ActionsHeight is derived from this box
    // (97 + 161 + 36 = 294 at 96 DPI).
    actionsGroup = skin::CreateGroupBox(client, L"Действия", skin::Box{8, 97, 385, 161}, groupFont, skin::color::Text, true);
    ShowWindow(actionsGroup, SW_HIDE);
    EnableWindow(actionsGroup, FALSE);
    checkButton = skin::CreateButton(actionsGroup, L"Проверить совместимость", skin::Box{8, 16, 369, 41}, big);
    syncButton = skin::CreateButton(actionsGroup, L"Запуск синхронизации", skin::Box{8, 64, 306, 41}, big);
    // Stays disabled until a check has run for the current game folder.
    EnableWindow(syncButton, FALSE);
    turboCheck = skin::CreateCheckBox(actionsGroup, L"Турбо", skin::Box{317, 64, 58, 17}, tahoma, true);
    skin::SetControlCursor(turboCheck, IDC_HELP);
    skin::SetHint(turboCheck, L"Активирует 5-ти поточную загрузку,\r\nкоторая позволяет скачивать\r\nодновременно сразу 5 файлов.");
    setupsCheck = skin::CreateCheckBox(actionsGroup, L"Setups", skin::Box{317, 88, 68, 17}, groupFont, true);
    skin::SetControlCursor(setupsCheck, IDC_HELP);
    skin::SetHint(setupsCheck, L"Если стоит галочка, то по окончании\r\nзагрузок будет загружен и запущен\r\nфайл с дополнительными настройками.");
    exitButton = skin::CreateButton(actionsGroup, L"Выход", skin::Box{8, 112, 369, 41}, big);

    // Placed at x 864, beyond the widest layout (400 + 417 + 13 = 830), so it cannot be seen;
    // ParkFocus sends the focus here.
    focusSink = skin::CreatePlainButton(client, L"B", skin::Box{864, 56, 27, 25});
    forgeInstallButton = skin::CreateButton(client, L"Установить Forge-1.10.2-12.18.3.2316", skin::Box{824, 264, 249, 41},
                                      Font(kComic, 13, true));
    EnableWindow(forgeInstallButton, FALSE);
    // ProgressHeight comes from the first box: 264 + 17 + 36 = 317 at 96 DPI.
    const skin::Box bars[5] = {{8, 264, 155, 17}, {171, 264, 155, 17}, {334, 264, 156, 17}, {498, 264, 156, 17},
                            {662, 264, 155, 17}};
    for (size_t i = 0; i < 5; ++i) {
        progressBars[i] = skin::CreateProgressBar(client, bars[i]);
        // Names run from 1 to 5, matching ProgressBar(number), which is 1-based.
        SetWindowTextW(progressBars[i], (L"sProgressBar" + std::to_wstring(i + 1)).c_str());
    }

    // Order matters: OnControlEvent treats TitleItem(0) as Setups+ and TitleItem(1) as Forge
    // Install.
    HWND setups = AddTitleItem(L"Setups+", 49, false);
    skin::SetControlCursor(setups, IDC_HELP);
    skin::SetHint(setups, L"Загрузка и запуск\r\nдополнительных настроек");
    AddTitleItem(L"Forge Install", 70, true);
}

void MainWindow::OnCreate() {
    // Compact size at 96 DPI: folderGroup's right edge 8 + 385 + 13 = 406, its bottom edge 97 + 36
    // = 133.
    SetBounds(Bounds().left, Bounds().top, CompactWidth(), CompactHeight());
    GameVersion = L"1.12.2";
    SetWindowTextW(Handle(), (L"Quillsync v1.2.6 - Brevalo " + GameVersion).c_str());
    DataFolder = ExpandEnvVars(L"%appdata%") + L"\\Tamberwick\\Quillsync";
    // The folder must exist before the IniFile objects refer to files inside it.
    if (!DirectoryExists(DataFolder)) ForceDirectories(DataFolder);
    SettingsIni = std::make_unique<IniFile>(DataFolder + L"\\Settings.ini");
    ManifestIni = std::make_unique<IniFile>(DataFolder + L"\\Update.ini");
    ModsUrlFolder = L"/mods3/";
}

namespace {
// Design distances from a group's or bar's far edge to the window's outer edge.
constexpr int kRightMargin = 13;
constexpr int kBottomMargin = 36;

// A design box's far edges, before any DPI scaling.
int DesignRight(const skin::Box& b) { return b.left + b.width; }
int DesignBottom(const skin::Box& b) { return b.top + b.height; }
}  // namespace

// The design numbers are scaled as a whole: 406 x 133 at 96 DPI is 609 x 200 at 144 DPI.
int MainWindow::CompactWidthAt(int dpi) const { return skin::Scale(DesignRight(DesignBox(folderGroup)) + kRightMargin, dpi); }
// At 96 DPI the three heights are 133, 294 and 317, and the two widths are 406 and 830.
int MainWindow::CompactHeightAt(int dpi) const { return skin::Scale(DesignBottom(DesignBox(folderGroup)) + kBottomMargin, dpi); }
int MainWindow::ActionsHeightAt(int dpi) const { return skin::Scale(DesignBottom(DesignBox(actionsGroup)) + kBottomMargin, dpi); }
int MainWindow::WideWidthAt(int dpi) const { return skin::Scale(DesignRight(DesignBox(statusGroup)) + kRightMargin, dpi); }
int MainWindow::ProgressHeightAt(int dpi) const {
    return skin::Scale(DesignBottom(DesignBox(progressBars[0])) + kBottomMargin, dpi);
}

// Scales both edges and takes their difference, so the right edge lands where the scaled design
// right edge falls. Example: left 8, width 369 gives Scaled(377) - Scaled(8).
int MainWindow::ScaledWidth(HWND control, int designWidth) const {
    const int left = DesignBox(control).left;
    return Scaled(left + designWidth) - Scaled(left);
}

int MainWindow::ChooseFolderWidth() const {
    // A width of 369 spans the whole row; 329 ends at 337, short of the launcher button, which
    // starts at 344.
    const bool besideLauncher = (GetWindowLongW(launcherFolderButton, GWL_STYLE) & WS_VISIBLE) != 0;
    return ScaledWidth(chooseFolderButton, besideLauncher ? 329 : 369);
}

SIZE MainWindow::RescaledSize(SIZE size, int oldDpi, int newDpi) const {
    // A window in one of its layouts takes the same layout at the new DPI; one on its way between
    // layouts keeps its proportion (its animation goes on to the rescaled target).
    SIZE out = SkinForm::RescaledSize(size, oldDpi, newDpi);
    // Only an exact match with an old layout size is carried over; a size partway through an
    // animation matches nothing and keeps the base class's proportional result.
    if (size.cx == CompactWidthAt(oldDpi)) out.cx = CompactWidthAt(newDpi);
    else if (size.cx == WideWidthAt(oldDpi)) out.cx = WideWidthAt(newDpi);
    if (size.cy == CompactHeightAt(oldDpi)) out.cy = CompactHeightAt(newDpi);
    else if (size.cy == ActionsHeightAt(oldDpi)) out.cy = ActionsHeightAt(newDpi);
    else if (size.cy == ProgressHeightAt(oldDpi)) out.cy = ProgressHeightAt(newDpi);
    return out;
}

void MainWindow::OnDpiApplied(int oldDpi) {
    // What the run-time layout changed from the design: the folder button's width and the width
    // of the first progress bar.
    const RECT choose = skin::ChildRect(chooseFolderButton);
    // Only the width is recomputed, because it depends on whether the launcher button is shown;
    // the height is kept as it is.
    SetWindowPos(chooseFolderButton, nullptr, 0, 0, ChooseFolderWidth(), choose.bottom - choose.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Animations under way are retargeted only after the controls have their new sizes.
    RescaleAnimations(Handle(), oldDpi, Dpi());
}

// Acts only in the one-bar layout: bar 1 shown and bar 2 hidden.
void MainWindow::FitSingleBar() {
    const bool oneBar = (GetWindowLongW(ProgressBar(1), GWL_STYLE) & WS_VISIBLE) &&
                        !(GetWindowLongW(ProgressBar(2), GWL_STYLE) & WS_VISIBLE);
    if (!oneBar) return;
    RECT client, bar = skin::ChildRect(ProgressBar(1));
    GetClientRect(Client(), &client);
    // The width leaves 16 scaled pixels, 8 on each side, matching the bar's left edge at 8.
    SetWindowPos(ProgressBar(1), nullptr, 0, 0, client.right - Scaled(16), bar.bottom - bar.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::wstring MainWindow::Caption(HWND control) const { return WindowText(control); }

// KillTimer on a timer that is not running does no harm, so the same path both enables and
// disables.
void MainWindow::SetTimerEnabled(FormTimer& timer, bool enabled) {
    // Enabling restarts the interval, as re-enabling a toolkit timer does.
    KillTimer(Handle(), timer.id);
    timer.enabled = enabled;
    if (enabled) SetTimer(Handle(), timer.id, timer.interval, nullptr);
}

void MainWindow::OnTimer(UINT_PTR id) {
    // The enabled flag is checked as well, so a WM_TIMER already queued when the timer was
    // disabled is ignored.
    if (id == startTimer.id && startTimer.enabled) OnStartTick();
    else if (id == folderCheckTimer.id && folderCheckTimer.enabled) OnFolderCheckTick();
    else if (id == dispatchTimer.id && dispatchTimer.enabled) OnDispatchTick();
}

void MainWindow::Console(bool heading, bool stamped, const std::wstring& text) { log_.Write(heading, stamped, text); }

// The plain Console form stamps each of these lines with the time.
bool MainWindow::CheckConnectionAndReport() {
    if (IsOnline()) return true;
    Console(L"Ошибка подключения к серверу.");
    Console(L"Операция отменена.");
    return false;
}

void MainWindow::OnStatusLogDblClick() {
    // A relative name, so the file is written to the process's current directory; the quotes keep
    // notepad's argument whole despite the spaces.
    const std::wstring name = L"Quillsync - Статус.txt";
    log_.SaveToFile(name);
    RunProcess(L"notepad.exe \"" + name + L"\"", SW_SHOW);
}

void MainWindow::ParkFocus() {
    // After a key press the focus stays where the keyboard put it.
    if (skin::PressedByKey()) return;
    SetFocus(focusSink);
}

// Made on first use against the application window; UseTaskbar replaces it with another
// implementation.
TaskbarReport& MainWindow::Taskbar() {
    if (!taskbar_) taskbar_ = std::make_unique<TaskbarReport>(MakeSystemTaskbarProgress(Application::Instance().Window()));
    return *taskbar_;
}

void MainWindow::UseTaskbar(std::unique_ptr<TaskbarProgress> taskbar) {
    taskbar_ = std::make_unique<TaskbarReport>(std::move(taskbar));
}

LRESULT MainWindow::OnControlEvent(ControlEvent event, HWND control) {
    switch (event) {
        case ControlEvent::MouseDown:
            // The background and the passive controls all route to OnFolderLabelMouseDown, and
            // only these report 1; any other control gets 0.
            if (control == Client() || control == TitleBar() || control == statusGroup || control == statusLogView ||
                control == folderGroup || control == folderStateLabel || control == folderEdit || control == actionsGroup) {
                OnFolderLabelMouseDown();
                return 1;
            }
            return 0;
        case ControlEvent::MouseMove:
            if (control == actionsGroup) OnActionsGroupMouseMove();
            return 0;
        case ControlEvent::MouseUp:
            if (control == turboCheck) OnTurboCheckMouseUp();
            else if (control == setupsCheck) OnSetupsCheckMouseUp();
            else if (control == TitleItem(0)) OnSetupsItemClick();
            else if (control == TitleItem(1)) OnForgeItemClick();
            return 0;
        case ControlEvent::DoubleClick:
            if (control == statusLogView) OnStatusLogDblClick();
            else if (control == folderEdit) OnFolderEditDblClick();
            return 0;
        case ControlEvent::FocusIn:
            if (control == folderEdit) OnFolderEditEnter();
            return 0;
    }
    return 0;
}

void MainWindow::OnCommand(HWND control, WORD code) {
    // Only button clicks are handled; other notifications are ignored.
    if (code != BN_CLICKED) return;
    if (control == checkButton) OnCheckClick();
    else if (control == syncButton) OnSyncClick();
    else if (control == exitButton) OnExitClick();
    else if (control == openFolderButton) OnOpenFolderClick();
    else if (control == chooseFolderButton) OnChooseFolderClick();
    else if (control == launcherFolderButton) OnLauncherFolderClick();
    else if (control == forgeInstallButton) OnForgeInstallClick();
}

LRESULT MainWindow::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_TIMER:
            OnTimer(wParam);
            return 0;
        case WM_CLOSE: {
            // OnCloseQuery may clear canClose; returning 0 keeps the default close from destroying
            // the window anyway.
            bool canClose = true;
            OnCloseQuery(canClose);
            if (canClose) DestroyWindow(Handle());
            return 0;
        }
        case WM_SHOWWINDOW:
            // Posted rather than called, so OnShow runs after the show has finished and only when
            // the window is being shown (wParam nonzero).
            if (wParam) PostMessageW(Handle(), WM_APP + 0x121, 0, 0);  // after the window is on screen
            break;
        case WM_APP + 0x121:
            OnShow();
            return 0;
        case WM_DPICHANGED: {  // the layout at the new DPI, then the one bar across the new width
            const LRESULT result = SkinForm::HandleMessage(msg, wParam, lParam);
            FitSingleBar();
            return result;
        }
        case WM_MOUSEWHEEL: case WM_MOUSEHWHEEL: {
            // The wheel reaches the window with the focus (the focus sink, as a rule); the log
            // scrolls when the mouse is over it.
            const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (IsWindowVisible(statusLogView) && WindowFromPoint(p) == statusLogView) {
                SendMessageW(statusLogView, msg, wParam, lParam);
                return 0;
            }
            break;
        }
        case WM_QS_LOG_ENTRY: {
            // Takes ownership of the entry whose pointer was posted in lParam and deletes it after
            // applying it, so each entry must be heap-allocated and posted exactly once.
            std::unique_ptr<StatusLog::Entry> entry(reinterpret_cast<StatusLog::Entry*>(lParam));
            log_.Apply(*entry);
            return 0;
        }
        default:
            // Sync messages posted by turbo workers are handled here; anything else falls through
            // to the base form.
            if (HandleSyncMessage(msg, wParam, lParam)) return 0;
            break;
    }
    return SkinForm::HandleMessage(msg, wParam, lParam);
}

}  // namespace qs
