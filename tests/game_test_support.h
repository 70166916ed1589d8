#pragma once
// Helpers for the settings, launcher, game folder, animation and main-window behaviour tests:
// game folders on disk, the launcher's file, single animation ticks, and answering this
// thread's dialogs (message boxes, the folder picker) while a handler waits in them.
#include <windows.h>

#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/download.h"
#include "test_support.h"
#include "window_fixture.h"
#include "ui/animation.h"
#include "ui/application.h"
#include "util/all_in_one.h"
#include "util/files.h"
#include "util/strings.h"
#include "util/window_base.h"

namespace qs::test {

// A game folder with the parts that the validation looks at.
struct GameFolderParts {
    bool versions = true;
    bool version = true;  // versions\1.12.2
    bool assets = true;
};

inline void MakeGameFolder(const std::wstring& path, GameFolderParts parts = {}) {
    ForceDirectories(path);
    if (parts.versions) ForceDirectories(path + L"\\versions");
    if (parts.versions && parts.version) ForceDirectories(path + L"\\versions\\1.12.2");
    if (parts.assets) ForceDirectories(path + L"\\assets");
}

inline std::wstring AppDataPath() { return ExpandEnvVars(L"%appdata%"); }
inline std::wstring LauncherFilePath() { return AppDataPath() + L"\\.tlauncher\\legacy.properties"; }
inline std::wstring DataFolderPath() { return AppDataPath() + L"\\Tamberwick\\Quillsync"; }
inline std::wstring SettingsPath() { return DataFolderPath() + L"\\Settings.ini"; }

// The launcher's properties line for a folder, escaped as the launcher writes it.
inline std::string LauncherLine(const std::wstring& folder) {
    return "minecraft.gamedir=" + WideToAnsi(ReplaceAll(ReplaceAll(folder, L"\\", L"\\\\"), L":", L"\\:"));
}

inline void WriteLauncherFile(const std::string& bytes) { WriteFileBytes(LauncherFilePath(), bytes); }

inline void WriteLauncherFolder(const std::wstring& folder) {
    WriteLauncherFile("#TLauncher properties\r\nlocale=ru_RU\r\n" + LauncherLine(folder) + "\r\nminecraft.size=925;530\r\n");
}

// Settings.ini written by hand: lines of the section "Settings" (key=value).
inline void WriteSettingsFile(const std::vector<std::string>& lines) {
    std::string text = "[Settings]\r\n";
    for (const auto& line : lines) text += line + "\r\n";
    WriteFileBytes(SettingsPath(), text);
}

inline std::wstring ReadSetting(const wchar_t* key, const wchar_t* def = L"<absent>") {
    wchar_t buffer[4096] = {};
    GetPrivateProfileStringW(L"Settings", key, def, buffer, 4096, SettingsPath().c_str());
    return buffer;
}

inline int ScreenWidth() { return GetSystemMetrics(SM_CXSCREEN); }
inline int ScreenHeight() { return GetSystemMetrics(SM_CYSCREEN); }

inline RECT BoundsOf(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    if (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)
        MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
    return r;
}
inline int WidthOf(HWND hwnd) {
    RECT r = BoundsOf(hwnd);
    return r.right - r.left;
}
inline int HeightOf(HWND hwnd) {
    RECT r = BoundsOf(hwnd);
    return r.bottom - r.top;
}

// Dispatches messages until one tick of the animation timer has run; false when none came in time.
inline bool PumpAnimationTick(DWORD timeoutMs = 3000) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            const bool tick = msg.message == WM_TIMER && msg.wParam == kAnimationTimerEvent &&
                              msg.hwnd == Application::Instance().Window();
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (tick) return true;
        }
        if (GetTickCount() - start > timeoutMs) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

inline bool PumpUntilAnimationsEnd(DWORD timeoutMs = 5000) {
    return PumpUntil([] { return !AnimationBusy(); }, timeoutMs);
}

// The main window with game folders of its own, made under a temporary folder.
class GameWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        games = std::make_unique<TempDir>();
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        games.reset();
    }
    std::wstring Game(const wchar_t* name, GameFolderParts parts = {}) {
        const std::wstring path = *games / name;
        MakeGameFolder(path, parts);
        return path;
    }
    // Gives the window the size, centred on the screen.
    void PlaceWindow(int width, int height) {
        window->SetBounds(ScreenWidth() / 2 - width / 2, ScreenHeight() / 2 - height / 2, width, height);
    }
    std::unique_ptr<TempDir> games;
};

// What a dialog of this thread showed when it was answered.
struct SeenDialog {
    std::wstring caption;
    std::vector<std::wstring> texts;  // the texts of its static controls
};

inline std::wstring TextOfWindow(HWND hwnd) { return WindowText(hwnd); }

// Answers the dialogs (class "#32770") that this thread shows, from a thread timer that runs inside
// their modal loops: records each one, runs act on it (which must end it, e.g. by pressing OK) and
// keeps the record. One answerer at a time.
class DialogAnswerer {
public:
    using Action = std::function<void(HWND dialog)>;
    explicit DialogAnswerer(Action act = PressOk) : act_(std::move(act)) {
        current_ = this;
        timer_ = SetTimer(nullptr, 0, 50, OnTimer);
    }
    ~DialogAnswerer() {
        KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    DialogAnswerer(const DialogAnswerer&) = delete;
    DialogAnswerer& operator=(const DialogAnswerer&) = delete;

    const std::vector<SeenDialog>& Seen() const { return seen_; }

    static void PressOk(HWND dialog) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }
    static void PressCancel(HWND dialog) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }

private:
    static BOOL CALLBACK CollectStatic(HWND child, LPARAM data) {
        wchar_t cls[32] = {};
        GetClassNameW(child, cls, 32);
        if (lstrcmpiW(cls, L"Static") == 0) reinterpret_cast<SeenDialog*>(data)->texts.push_back(TextOfWindow(child));
        return TRUE;
    }
    static BOOL CALLBACK FindDialog(HWND hwnd, LPARAM data) {
        wchar_t cls[32] = {};
        GetClassNameW(hwnd, cls, 32);
        if (wcscmp(cls, L"#32770") == 0 && IsWindowVisible(hwnd)) {
            *reinterpret_cast<HWND*>(data) = hwnd;
            return FALSE;
        }
        return TRUE;
    }
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
        DialogAnswerer* self = current_;
        if (!self) return;
        HWND dialog = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&dialog));
        if (!dialog || dialog == self->last_) return;
        self->last_ = dialog;
        SeenDialog seen;
        seen.caption = TextOfWindow(dialog);
        EnumChildWindows(dialog, CollectStatic, reinterpret_cast<LPARAM>(&seen));
        self->seen_.push_back(std::move(seen));
        self->act_(dialog);
    }
    static inline DialogAnswerer* current_ = nullptr;
    Action act_;
    UINT_PTR timer_ = 0;
    HWND last_ = nullptr;
    std::vector<SeenDialog> seen_;
};

inline bool HasText(const SeenDialog& dialog, const std::wstring& text) {
    for (const auto& t : dialog.texts)
        if (t == text) return true;
    return false;
}

}  // namespace qs::test
