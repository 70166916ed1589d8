/*
 * Converts 96-DPI design lengths and boxes to pixels, finds the DPI of a window's monitor, and
 * records on each top-level form the DPI it was laid out at. The form's DPI is kept as a window
 * property, so any child can find it through its root window.
 */
#include "skin/dpi.h"

#include "skin/controls.h"

namespace qs::skin {

namespace {
const wchar_t kDpiProp[] = L"QsFormDpi";
}  // namespace

// Scaling edges, not sizes: at 150 DPI a box at left 3 with width 3 gets edges 5 and 9, so a
// neighbour at left 6 also starts at 9. Scaling the width alone would give 5 + 5 = 10 and overlap
// by a pixel.
RECT ScaleBox(const Box& box, int dpi) {
    return RECT{Scale(box.left, dpi), Scale(box.top, dpi), Scale(box.left + box.width, dpi),
                Scale(box.top + box.height, dpi)};
}

int MonitorDpiOf(HWND window) {
    // GetDpiForWindow exists from Windows 10 (1607) on; before that the system DPI applies.
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // The lookup runs once per process; it yields null where user32 has no such export, and then
    // the system DPI is used.
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow && window) {
        const UINT dpi = getDpiForWindow(window);
        if (dpi > 0) return static_cast<int>(dpi);
    }
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : kDesignDpi;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : kDesignDpi;
}

int DpiOf(HWND window) {
    HWND root = window ? GetAncestor(window, GA_ROOT) : nullptr;
    // The DPI is stored as the integer value of the property handle; a missing property reads as 0
    // and falls back to the design DPI.
    const auto dpi = root ? reinterpret_cast<INT_PTR>(GetPropW(root, kDpiProp)) : 0;
    return dpi > 0 ? static_cast<int>(dpi) : kDesignDpi;
}

void SetFormDpi(HWND form, int dpi) { SetPropW(form, kDpiProp, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(dpi))); }

void ClearFormDpi(HWND form) { RemovePropW(form, kDpiProp); }

}  // namespace qs::skin
