#include "ui/application.h"

#include "skin/keyboard.h"

namespace qs {

namespace {
constexpr UINT kActivateForm = WM_APP + 1;
}  // namespace

Application& Application::Instance() {
    static Application app;
    return app;
}

void Application::Initialize(const std::wstring& title) {
    if (Handle()) {
        SetWindowTextW(Handle(), title.c_str());
        return;
    }
    RegisterClassOnce(L"QuillsyncApplication", 0, nullptr, nullptr,
                      LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1)));
    // A zero-sized, visible owner of every form: it is the program's taskbar entry (its text is the
    // application title) and draws nothing, so showing it (as another copy does) changes nothing.
    CreateWindowFor(0, L"QuillsyncApplication", title.c_str(), WS_POPUP | WS_VISIBLE | WS_SYSMENU | WS_MINIMIZEBOX,
                    GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr);
}

void Application::Terminate() { PostQuitMessage(0); }

int Application::Run() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (skin::HandleFormKey(msg)) continue;
        if (mainForm_ && IsDialogMessageW(mainForm_, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

LRESULT Application::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Another copy asks this one to come back (see BringInstanceToFront).
    // A form that is hidden on purpose (the main window while the cleanup dialog is up) stays hidden.
    if (msg == WM_SHOWWINDOW && wParam == SC_RESTORE && mainForm_) {
        if (IsIconic(Handle())) ShowWindow(Handle(), SW_RESTORE);
        if (IsIconic(mainForm_)) ShowWindow(mainForm_, SW_RESTORE);
        return 0;
    }
    // The taskbar entry activates this window: hand the activation on to the form last in use.
    if (msg == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE) {
        PostMessageW(Handle(), kActivateForm, 0, 0);
        return 0;
    }
    // A close request to the taskbar entry ("Close window", which arrives as the system command
    // and then as this message) goes the main form's way: its close is refused and turned into the
    // closing sequence, after which the application ends. Before there is a main form, the
    // start-up is told to end (a message box waiting meanwhile ends too).
    if (msg == WM_CLOSE) {
        if (mainForm_) {
            PostMessageW(mainForm_, WM_CLOSE, 0, 0);
        } else if (!closeRequested_) {
            closeRequested_ = true;
            PostQuitMessage(0);
        }
        return 0;
    }
    if (msg == kActivateForm) {
        HWND form = GetLastActivePopup(Handle());
        if (form == Handle()) form = mainForm_;
        if (form && IsWindowVisible(form) && IsWindowEnabled(form)) SetForegroundWindow(form);
        return 0;
    }
    return DefaultProc(msg, wParam, lParam);
}

}  // namespace qs
