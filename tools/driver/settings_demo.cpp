// Stands in for the server's extra settings tool in the demo: a small window that says what it
// is and closes by itself after three seconds.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    HWND w = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"  Brevalo: дополнительные настройки (демо)",
                             WS_POPUP | WS_BORDER | SS_CENTERIMAGE, 40, 40, 320, 48, nullptr, nullptr, instance, nullptr);
    ShowWindow(w, show);
    SetTimer(nullptr, 0, 3000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER) break;
        DispatchMessageW(&msg);
    }
    DestroyWindow(w);
    return 0;
}
