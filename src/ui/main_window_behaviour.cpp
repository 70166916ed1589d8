// The main window's own behaviour: the start-up tick, the focus sink, the drag, the
// status-panel reveal, the turbo option and the closing sequence.
#include "ui/animation.h"
#include "ui/application.h"
#include "ui/main_window.h"
#include "net/download.h"

namespace qs {

void MainWindow::OnShow() { ParkFocus(); }

void MainWindow::OnStartTick() {
    SetTimerEnabled(startTimer, false);
    LoadSettings();
    Console(L"   Добро пожаловать :)\r\n   Для начала нажмите «" + Caption(checkButton) + L"»," + L"\r\n" + L"а затем «" +
            Caption(syncButton) + L"», чтобы синхронизировать" + L"\r\n" + L"ваш клиент Minecraft с сервером Brevalo " +
            GameVersion + L".");
    ValidateGameFolder();
    SetTimerEnabled(folderCheckTimer, true);
}

void MainWindow::OnFolderLabelMouseDown() {
    if (AnimationBusy()) return;
    ParkFocus();
    StartDrag();
}

void MainWindow::OnActionsGroupMouseMove() {
    RECT r = Bounds();
    const int width = r.right - r.left, height = r.bottom - r.top;
    const int wide = WideWidth();
    if (width != wide && height == ActionsHeight())
        AnimateControl(Handle(), GetSystemMetrics(SM_CXSCREEN) / 2 - wide / 2, GetSystemMetrics(SM_CYSCREEN) / 2 - height / 2,
                       wide, kKeep, 0.2, L"size");
    ShowWindow(statusGroup, SW_SHOWNA);
}

void MainWindow::OnTurboCheckMouseUp() {
    ParkFocus();
    if (SendMessageW(turboCheck, BM_GETCHECK, 0, 0) == BST_CHECKED)
        Console(Heading{true}, L"Режим турбо снова активен!\r\n   Наслаждайтесь скоростью:)");
    else
        Console(Heading{true},
                L"Режим турбо деактивирован.\r\n   Вы уверены что хотите отключить турбо? Этот\r\nрежим активирует пять "
                L"потоков загрузки, что позволяет\r\nускорить загрузку в разы, но тем не менее, если возникают\r\nошибки, "
                L"то можете попробовать его отключить.");
    SaveSettings();
}

void MainWindow::OnExitClick() { PostMessageW(Handle(), WM_CLOSE, 0, 0); }

void MainWindow::OnCloseQuery(bool& CanClose) {
    CanClose = false;
    dispatchTimer.closing = true;
    SetTimerEnabled(dispatchTimer, true);
}

void MainWindow::OnDispatchTick() {
    if (!dispatchTimer.closing) {
        DispatchTurboWorkers();
        return;
    }
    BYTE alpha = Alpha();
    if (alpha > 0) {
        // The collapse is requested on the first step only. Asking again on every step until the
        // animation has taken the request would restart its timer each time, and with both timers
        // at 1 ms it might never get a tick before the fade ends.
        if (alpha == 255 && AnimationTask() != L"Closing") {
            SetTimerEnabled(folderCheckTimer, false);
            CancelAnimations();
            RECT r = Bounds();
            const int height = r.bottom - r.top;
            AnimateControl(Handle(), kKeep, r.top + height - height / 2, kKeep, Scaled(36), 0.03, L"Closing");
        }
        SetAlpha(alpha > 17 ? static_cast<BYTE>(alpha - 17) : 0);
    } else {
        SetTimerEnabled(dispatchTimer, false);
        Application::Instance().Terminate();
    }
}

}  // namespace qs

namespace qs {

int MainWindow::LayoutHeight(Layout layout) const {
    return layout == Layout::Actions ? ActionsHeight() : ProgressHeight();
}

void MainWindow::ChangeLayout(Layout layout) {
    if (layout != Layout::Actions && layout != Layout::OneBar && layout != Layout::WorkerBars) return;
    HWND bar1 = ProgressBar(1);
    RECT bar2 = skin::ChildRect(ProgressBar(2));
    RECT b1 = skin::ChildRect(bar1);
    const int bar2Width = bar2.right - bar2.left;
    if (layout == Layout::Actions) {
        for (HWND bar : progressBars) ShowWindow(bar, SW_HIDE);
        SetWindowPos(bar1, nullptr, 0, 0, bar2Width, b1.bottom - b1.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (layout == Layout::OneBar) {
        for (int n = 2; n <= 5; ++n) ShowWindow(ProgressBar(n), SW_HIDE);
        RECT client;
        GetClientRect(Client(), &client);
        SetWindowPos(bar1, nullptr, 0, 0, client.right - Scaled(16), b1.bottom - b1.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(bar1, SW_SHOWNA);
    } else {
        for (HWND bar : progressBars) ShowWindow(bar, SW_SHOWNA);
        SetWindowPos(bar1, nullptr, 0, 0, bar2Width, b1.bottom - b1.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    AnimateControl(Handle(), kKeep, kKeep, kKeep, LayoutHeight(layout), 0.2, L"size");
    // Wait for the window to reach its height, letting the animation run; a window that never
    // takes it does not hang the program, and a closing one (its collapse replaced this
    // animation) is not waited for.
    const DWORD start = GetTickCount();
    for (;;) {
        // The target is taken afresh: the window may have moved to a monitor with another scale.
        if (!IsWindow(Handle())) break;
        RECT r = Bounds();
        if (r.bottom - r.top == LayoutHeight(layout) || dispatchTimer.closing) break;
        if (GetTickCount() - start > kLayoutWaitLimitMs) break;
        Sleep(1);
        ProcessMessages();
    }
}

}  // namespace qs
