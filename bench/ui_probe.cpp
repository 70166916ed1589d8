// The benchmark's UI probe: pings a window from this separate process with SendMessageTimeout
// (WM_NULL) every 2 ms until the named event is set, and writes how long the window's thread
// took to answer at worst.
//
//   ui_probe.exe HWND EVENT_NAME RESULT_FILE
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoull(argv[1], nullptr, 10)));
    HANDLE stop = nullptr;
    for (int i = 0; i < 500 && !stop; ++i) {
        stop = OpenEventW(SYNCHRONIZE, FALSE, argv[2]);
        if (!stop) Sleep(10);
    }
    if (!stop) return 3;
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    double worstMs = 0, totalMs = 0;
    long pings = 0, over100 = 0, timeouts = 0;
    while (WaitForSingleObject(stop, 2) == WAIT_TIMEOUT) {
        LARGE_INTEGER a, b;
        QueryPerformanceCounter(&a);
        DWORD_PTR result = 0;
        LRESULT ok = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result);
        QueryPerformanceCounter(&b);
        const double ms = 1000.0 * static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(freq.QuadPart);
        if (!ok) ++timeouts;
        if (ms > worstMs) worstMs = ms;
        if (ms > 100) ++over100;
        totalMs += ms;
        ++pings;
    }
    FILE* out = _wfopen(argv[3], L"wb");
    if (!out) return 4;
    std::fprintf(out, "ui_pings=%ld\nui_worst_ms=%.1f\nui_mean_ms=%.2f\nui_over_100ms=%ld\nui_timeouts=%ld\n", pings,
                 worstMs, pings ? totalMs / pings : 0.0, over100, timeouts);
    std::fclose(out);
    return 0;
}
