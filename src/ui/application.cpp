#include "ui/application.h"

namespace qs {

Application& Application::Instance() {
    static Application app;
    return app;
}

void Application::Initialize(const std::wstring& title) {
    if (Handle()) {
        SetWindowTextW(Handle(), title.c_str());
        return;
    }
    RegisterClassOnce(L"QuillsyncApplication", 0, nullptr);
    // A zero-sized, visible owner: showing it (as another copy does) changes nothing on screen.
    CreateWindowFor(WS_EX_TOOLWINDOW, L"QuillsyncApplication", title.c_str(), WS_POPUP | WS_VISIBLE, 0, 0, 0, 0,
                    nullptr);
}

void Application::Terminate() { PostQuitMessage(0); }

int Application::Run() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (mainForm_ && IsDialogMessageW(mainForm_, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

LRESULT Application::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Another copy asks this one to come back (see BringInstanceToFront).
    if (msg == WM_SHOWWINDOW && wParam == SC_RESTORE && mainForm_) {
        if (IsIconic(mainForm_)) ShowWindow(mainForm_, SW_RESTORE);
        if (IsWindowEnabled(mainForm_) && !IsWindowVisible(mainForm_)) ShowWindow(mainForm_, SW_SHOW);
        return 0;
    }
    return DefaultProc(msg, wParam, lParam);
}

}  // namespace qs
