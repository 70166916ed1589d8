// Stands in for a running game: a process named javaw.exe showing a window of class "LWJGL"
// titled "Minecraft 1.12.2". It ends when that window is destroyed or closed, or after a time
// limit (the first argument, in seconds; 60 when absent).
#include <windows.h>

#include <cwchar>

namespace {

LRESULT CALLBACK GameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_TIMER:
            PostQuitMessage(1);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR args, int) {
    int seconds = 60;
    if (args && *args) {
        int n = _wtoi(args);
        if (n > 0) seconds = n;
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = GameProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"LWJGL";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, L"LWJGL", L"Minecraft 1.12.2", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr, nullptr,
                                  instance, nullptr);
    if (!window) return 2;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    SetTimer(window, 1, static_cast<UINT>(seconds) * 1000u, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
