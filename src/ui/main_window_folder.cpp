// Settings, the game folder's validation and its buttons.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "game/game_folder.h"
#include "game/launcher.h"
#include "game/settings.h"
#include "ui/animation.h"
#include "ui/main_window.h"
#include "util/window_base.h"
#include "util/all_in_one.h"
#include "util/errors.h"
#include "util/files.h"
#include "util/handles.h"

namespace qs {

namespace {

const wchar_t kRunningGameWarning[] =
    L"Пожалуйста не запускайте игру\r\nкогда открыт Quillsync Brevalo.\r\nЭто может привести к непоправимым "
    L"ошибкам!\r\n\r\nСохраните все данные в игре и закройте её, т.к.\r\nпосле нажатия \"ОК\" она будет закрыта "
    L"автоматически!";
const wchar_t kForgeInstallerTitle[] = L"Установка Forge (Не закрывай меня до конца установки!)";

// Setting a control's text repaints it (and resets an edit's selection); the periodic
// validation sets it only when it changes.
void SetTextIfChanged(HWND hwnd, const std::wstring& text) {
    if (WindowText(hwnd) != text) SetWindowTextW(hwnd, text.c_str());
}

void SetShownAndEnabled(HWND hwnd, bool on) {
    EnableWindow(hwnd, on);
    ShowWindow(hwnd, on ? SW_SHOWNA : SW_HIDE);
}

// The whole file, for reading as text. Raises OsError when it cannot be opened or read.
std::string ReadTextFile(const std::wstring& path) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) RaiseLastOsError(L"Cannot open file \"" + path + L"\".");
    std::string bytes;
    char block[65536];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.get(), block, sizeof(block), &read, nullptr))
            RaiseLastOsError(L"Cannot read file \"" + path + L"\".");
        if (read == 0) break;
        bytes.append(block, read);
    }
    return bytes;
}

struct BrowseStart {
    std::wstring path;
    int retries = 3;       // the picker's tree can drop the first selection while it fills in
    ULONGLONG opened = 0;  // only just after opening: later changes are the user's
};

void SelectStart(HWND dialog, const std::wstring& path) {
    // Selecting by item list finds the folder exactly; selecting by path text is the fallback.
    PIDLIST_ABSOLUTE item = nullptr;
    if (SUCCEEDED(SHParseDisplayName(path.c_str(), nullptr, &item, 0, nullptr)) && item) {
        SendMessageW(dialog, BFFM_SETSELECTIONW, FALSE, reinterpret_cast<LPARAM>(item));
        CoTaskMemFree(item);
    } else {
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(path.c_str()));
    }
}

int CALLBACK BrowseCallback(HWND dialog, UINT msg, LPARAM param, LPARAM data) {
    auto* start = reinterpret_cast<BrowseStart*>(data);
    if (start->path.empty()) return 0;
    if (msg == BFFM_INITIALIZED) {
        start->opened = GetTickCount64();
        SelectStart(dialog, start->path);
    } else if (msg == BFFM_SELCHANGED && start->retries > 0 && GetTickCount64() - start->opened < 500) {
        // Until the start folder has been shown selected once, put it back when the tree moved
        // the selection elsewhere on its own.
        wchar_t selected[MAX_PATH] = {};
        const auto* item = reinterpret_cast<PCIDLIST_ABSOLUTE>(param);
        if (item && SHGetPathFromIDListW(item, selected) && lstrcmpiW(selected, start->path.c_str()) == 0) {
            start->retries = 0;
        } else {
            --start->retries;
            PostMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(start->path.c_str()));
        }
    }
    return 0;
}

// The folder picker: rooted at the desktop and opened at path. Confirming an existing folder
// makes it the new path; cancelling, or confirming anything else, leaves path as it was.
void BrowseForFolder(HWND owner, std::wstring& path) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    PIDLIST_ABSOLUTE desktop = nullptr;
    SHGetFolderLocation(nullptr, CSIDL_DESKTOP, nullptr, 0, &desktop);
    wchar_t display[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.pidlRoot = desktop;
    info.pszDisplayName = display;
    info.lpszTitle = L"Путь к папке с игрой";
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    info.lpfn = BrowseCallback;
    BrowseStart start{path};
    info.lParam = reinterpret_cast<LPARAM>(&start);
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (chosen) {
        std::vector<wchar_t> buffer(32768);
        if (SHGetPathFromIDListEx(chosen, buffer.data(), static_cast<DWORD>(buffer.size()), GPFIDL_DEFAULT)) {
            std::wstring picked(buffer.data());
            if (!picked.empty() && DirectoryExists(picked)) path = picked;
        }
        CoTaskMemFree(chosen);
    }
    if (desktop) CoTaskMemFree(desktop);
    if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace

bool MainWindow::ReadLauncherGameDir() {
    const std::wstring source = LauncherPropertiesPath();
    if (!FileExists(source)) return false;
    const std::wstring copy = DataFolder + L"\\legacy.properties";
    CopyFileW(source.c_str(), copy.c_str(), FALSE);
    // A launcher file without the key names no folder: the launcher's folder is then empty.
    LauncherGameDir = LauncherGameDirFromProperties(ReadTextFile(copy));
    DeleteFileW(copy.c_str());
    LauncherFileFound = true;
    return true;
}

void MainWindow::LoadSettings() {
    const bool launcherFile = ReadLauncherGameDir();
    GameFolder = ChooseGameFolder(*SettingsIni, launcherFile, LauncherGameDir);
    // The folder picker always opens at GameFolder.
    SetWindowTextW(folderEdit, GameFolder.c_str());
    SendMessageW(turboCheck, BM_SETCHECK, ReadSwitch(*SettingsIni, kKeyTurbo) ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageW(setupsCheck, BM_SETCHECK, ReadSwitch(*SettingsIni, kKeyExtraOptions) ? BST_CHECKED : BST_UNCHECKED, 0);
}

void MainWindow::SaveSettings() {
    SaveMainSettings(*SettingsIni, GameFolder, SendMessageW(turboCheck, BM_GETCHECK, 0, 0) == BST_CHECKED,
                     SendMessageW(setupsCheck, BM_GETCHECK, 0, 0) == BST_CHECKED);
}

const sync::CheckResult* MainWindow::CurrentCheck() const {
    return LastCheck && LastCheck->BelongsTo(GameFolder) ? &*LastCheck : nullptr;
}

void MainWindow::DropCheckResult() {
    if (!LastCheck) return;
    LastCheck.reset();
    EnableWindow(syncButton, FALSE);
}

void MainWindow::UseGameFolder(const std::wstring& folder) {
    GameFolder = folder;
    if (!CurrentCheck()) DropCheckResult();
}

void MainWindow::ValidateGameFolder() {
    SetTextIfChanged(folderEdit, GameFolder);
    // However the folder changed, the lists of another one are no longer offered.
    if (!CurrentCheck()) DropCheckResult();

    const FolderOutcome outcome = CheckGameFolder(GameFolder, GameVersion);
    const bool valid = outcome == FolderOutcome::Valid;
    SetTextIfChanged(folderStateLabel, FolderOutcomeCaption(outcome));
    SetShownAndEnabled(actionsGroup, valid);
    // A check under way keeps its actions until its report (it enables them then).
    if (checkRunning_) EnableWindow(actionsGroup, FALSE);
    SetTitleItemVisible(0, valid);
    SetTitleItemVisible(1, valid);
    const RECT bounds = Bounds();
    const FolderLayout layout{GetSystemMetrics(SM_CXSCREEN),
                              GetSystemMetrics(SM_CYSCREEN),
                              bounds.right - bounds.left,
                              bounds.bottom - bounds.top,
                              CompactWidth(),
                              CompactHeight(),
                              ActionsHeight(),
                              static_cast<int>(skin::ChildRect(folderGroup).bottom),
                              RestoreAfterCleanup};
    if (auto target = valid ? GrowTarget(layout) : CollapseTarget(layout))
        AnimateControl(Handle(), target->left, target->top, target->width, target->height, 0.2, L"size");

    // The TL button offers the launcher's folder while it differs from the current one.
    const bool offerLauncher = LauncherFileFound && LauncherFolderDiffers(LauncherGameDir, GameFolder);
    SetShownAndEnabled(launcherFolderButton, offerLauncher);
    const int setFolderWidth = ScaledWidth(chooseFolderButton, offerLauncher ? 329 : 369);
    const RECT setFolder = skin::ChildRect(chooseFolderButton);
    if (setFolder.right - setFolder.left != setFolderWidth)
        AnimateControl(chooseFolderButton, kKeep, kKeep, setFolderWidth, kKeep, 0.2, L"CopyTL");

    // A running game: warn, then close it.
    HWND game = FindWindowW(L"LWJGL", (L"Minecraft " + GameVersion).c_str());
    if (game && IsProcessRunning(L"javaw.exe")) {
        SetTimerEnabled(folderCheckTimer, false);
        MessageBoxW(Handle(), kRunningGameWarning, L"Предупреждение", MB_OK | MB_ICONWARNING | MB_TOPMOST);
        // A game that hangs must not hang this window too.
        for (UINT msg : {WM_DESTROY, WM_QUIT, WM_CLOSE}) {
            DWORD_PTR result = 0;
            SendMessageTimeoutW(game, msg, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG, 5000, &result);
        }
        // The system's taskkill, never a file of that name beside this program or in its folder.
        StartSystemProgram(L"taskkill.exe", L"/F /IM javaw.exe", SW_HIDE);
        // Once the window is closing, the validation stays off.
        if (!dispatchTimer.closing) SetTimerEnabled(folderCheckTimer, true);
    }

    // No second Forge installation while one is running.
    const bool forgeRunning =
        FindWindowW(L"SunAwtDialog", L"Mod system installer") != nullptr || FindWindowByTitle(kForgeInstallerTitle) != nullptr;
    EnableWindow(forgeInstallButton, !forgeRunning);
}

void MainWindow::OnFolderCheckTick() {
    ValidateGameFolder();
    const RECT bounds = Bounds();
    if (RestoreAfterCleanup && bounds.right - bounds.left == WideWidth()) RestoreAfterCleanup = false;
}

void MainWindow::OnChooseFolderClick() {
    std::wstring path = GameFolder;
    BrowseForFolder(Handle(), path);
    UseGameFolder(path);
    SaveSettings();
    ValidateGameFolder();
}

void MainWindow::OnLauncherFolderClick() {
    ReadLauncherGameDir();
    UseGameFolder(LauncherGameDir);
    SetWindowTextW(folderEdit, GameFolder.c_str());
    ValidateGameFolder();
    SaveSettings();
}

void MainWindow::OnOpenFolderClick() {
    if (DirectoryExists(GameFolder))
        ShellExecuteW(nullptr, L"explore", GameFolder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void MainWindow::OnFolderEditDblClick() {
    SendMessageW(folderEdit, EM_SETSEL, 0, -1);
    SendMessageW(folderEdit, WM_COPY, 0, 0);
    SendMessageW(folderEdit, EM_SETSEL, static_cast<WPARAM>(-1), 0);
    SetWindowTextW(folderStateLabel, L"Скопировано в буфер обмена");
    // The next validation, which puts the outcome back, comes a full interval later.
    if (!dispatchTimer.closing) {
        SetTimerEnabled(folderCheckTimer, false);
        SetTimerEnabled(folderCheckTimer, true);
    }
}

void MainWindow::OnFolderEditEnter() { ParkFocus(); }

}  // namespace qs
