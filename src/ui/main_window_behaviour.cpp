// The main window's own behaviour: the start-up tick, the focus sink, the drag, the
// status-panel reveal, the turbo option and the closing sequence.
#include "ui/animation.h"
#include "ui/application.h"
#include "ui/main_window.h"
#include "net/download.h"

namespace qs {

void TOrvandel::FormShow() { FocusSink(); }

void TOrvandel::Timer1Timer() {
    SetTimerEnabled(Timer1, false);
    LoadSettings();
    Console(L"   Добро пожаловать :)\r\n   Для начала нажмите «" + Caption(sButtonCheck) + L"»," + L"\r\n" + L"а затем «" +
            Caption(sButtonDownload) + L"», чтобы синхронизировать" + L"\r\n" + L"ваш клиент Minecraft с сервером Brevalo " +
            GameVersion + L".");
    ValidateGameFolder();
    SetTimerEnabled(Timer5, true);
}

void TOrvandel::sLabel1MouseDown() {
    if (AnimationBusy()) return;
    FocusSink();
    StartDrag();
}

void TOrvandel::sGroupBox3MouseMove() {
    RECT r = Bounds();
    const int width = r.right - r.left, height = r.bottom - r.top;
    const int wide = WideWidth();
    if (width != wide && height == ActionsHeight())
        AnimateControl(Handle(), GetSystemMetrics(SM_CXSCREEN) / 2 - wide / 2, GetSystemMetrics(SM_CYSCREEN) / 2 - height / 2,
                       wide, kKeep, 0.2, L"size");
    ShowWindow(sGroupBox1, SW_SHOWNA);
}

void TOrvandel::sCheckBox1MouseUp() {
    FocusSink();
    if (SendMessageW(sCheckBox1, BM_GETCHECK, 0, 0) == BST_CHECKED)
        Console(IsHead{true}, L"Режим турбо снова активен!\r\n   Наслаждайтесь скоростью:)");
    else
        Console(IsHead{true},
                L"Режим турбо деактивирован.\r\n   Вы уверены что хотите отключить турбо? Этот\r\nрежим активирует пять "
                L"потоков загрузки, что позволяет\r\nускорить загрузку в разы, но тем не менее, если возникают\r\nошибки, "
                L"то можете попробовать его отключить.");
    SaveSettings();
}

void TOrvandel::sButtonExitClick() { PostMessageW(Handle(), WM_CLOSE, 0, 0); }

void TOrvandel::FormCloseQuery(bool& CanClose) {
    CanClose = false;
    Timer6.Tag = 1;
    SetTimerEnabled(Timer6, true);
}

void TOrvandel::Timer6Timer() {
    if (Timer6.Tag == 0) {
        TurboDispatch();
        return;
    }
    BYTE alpha = Alpha();
    if (alpha > 0) {
        // The collapse is requested on the first step only. Asking again on every step until the
        // animation has taken the request would restart its timer each time, and with both timers
        // at 1 ms it might never get a tick before the fade ends.
        if (alpha == 255 && AnimationTask() != L"Closing") {
            SetTimerEnabled(Timer5, false);
            CancelAnimations();
            RECT r = Bounds();
            const int height = r.bottom - r.top;
            AnimateControl(Handle(), kKeep, r.top + height - height / 2, kKeep, 36, 0.03, L"Closing");
        }
        SetAlpha(alpha > 17 ? static_cast<BYTE>(alpha - 17) : 0);
    } else {
        SetTimerEnabled(Timer6, false);
        Application::Instance().Terminate();
    }
}

}  // namespace qs

namespace qs {

void TOrvandel::ChngSize(unsigned char SScript) {
    if (SScript > 2) return;
    HWND bar1 = sProgressBar(1);
    RECT bar2 = skin::ChildRect(sProgressBar(2));
    RECT b1 = skin::ChildRect(bar1);
    const int bar2Width = bar2.right - bar2.left;
    int target = 0;
    if (SScript == 0) {
        for (HWND bar : sProgressBars) ShowWindow(bar, SW_HIDE);
        SetWindowPos(bar1, nullptr, 0, 0, bar2Width, b1.bottom - b1.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        target = ActionsHeight();
    } else if (SScript == 1) {
        for (int n = 2; n <= 5; ++n) ShowWindow(sProgressBar(n), SW_HIDE);
        RECT client;
        GetClientRect(Client(), &client);
        SetWindowPos(bar1, nullptr, 0, 0, client.right - 16, b1.bottom - b1.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(bar1, SW_SHOWNA);
        target = ProgressHeight();
    } else {
        for (HWND bar : sProgressBars) ShowWindow(bar, SW_SHOWNA);
        SetWindowPos(bar1, nullptr, 0, 0, bar2Width, b1.bottom - b1.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        target = ProgressHeight();
    }
    AnimateControl(Handle(), kKeep, kKeep, kKeep, target, 0.2, L"size");
    // Wait for the window to reach its height, letting the animation run; a window that never
    // takes it does not hang the program.
    const DWORD start = GetTickCount();
    for (;;) {
        RECT r = Bounds();
        if (r.bottom - r.top == target || !IsWindow(Handle())) break;
        if (GetTickCount() - start > kChngSizeWaitLimitMs) break;
        Sleep(1);
        ProcessMessages();
    }
}

}  // namespace qs
