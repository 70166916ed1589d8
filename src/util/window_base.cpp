/*
 * Ties each window made through CreateWindowFor to its object. The object pointer goes in as the
 * creation parameter; Shim stores it in GWLP_USERDATA at WM_NCCREATE and reads it back for every
 * later message, which goes to the virtual HandleMessage. Both links, the stored pointer and
 * hwnd_, are cleared at WM_NCDESTROY or in the destructor, whichever comes first.
 */
#include "util/window_base.h"

#include "util/errors.h"

namespace qs {

std::wstring WindowText(HWND hwnd) {
    int n = GetWindowTextLengthW(hwnd);
    // One unit more than the length, for the terminating null GetWindowTextW writes; the resize
    // then drops it.
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    n = GetWindowTextW(hwnd, text.data(), n + 1);
    text.resize(static_cast<size_t>(n));
    return text;
}

void ReportException(HWND owner, const std::exception& e) {
    MessageBoxW(owner, DescribeException(e).c_str(), L"Quillsync", MB_OK | MB_ICONERROR | MB_TOPMOST);
}

void ReportUnknownException(HWND owner) {
    MessageBoxW(owner, L"Unknown error.", L"Quillsync", MB_OK | MB_ICONERROR | MB_TOPMOST);
}

WindowBase::~WindowBase() {
    if (hwnd_) {
        // Cleared first, so the messages DestroyWindow sends reach DefWindowProcW through Shim
        // instead of an object whose destructor is already running.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
}

void WindowBase::RegisterClassOnce(const wchar_t* className, UINT style, HBRUSH background, HCURSOR cursor, HICON icon) {
    WNDCLASSEXW wc{};
    if (GetClassInfoExW(GetModuleHandleW(nullptr), className, &wc)) return;
    wc.cbSize = sizeof(wc);
    wc.style = style;
    wc.lpfnWndProc = Shim;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = cursor ? cursor : LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = background;
    wc.lpszClassName = className;
    wc.hIcon = icon;
    wc.hIconSm = icon;
    RegisterClassExW(&wc);
}

HWND WindowBase::CreateWindowFor(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, int x,
                                 int y, int w, int h, HWND parent, HMENU menu) {
    HWND hwnd = CreateWindowExW(exStyle, className, title, style, x, y, w, h, parent, menu, GetModuleHandleW(nullptr), this);
    if (!hwnd) RaiseLastOsError(L"Cannot create window " + std::wstring(className) + L".");
    return hwnd;
}

LRESULT WindowBase::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) { return DefaultProc(msg, wParam, lParam); }

LRESULT CALLBACK WindowBase::Shim(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WindowBase* self = nullptr;
    if (msg == WM_NCCREATE) {
        self = static_cast<WindowBase*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<WindowBase*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    // Messages sent before WM_NCCREATE, or after the pointer was cleared, have no object.
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    LRESULT result = 0;
    try {
        result = self->HandleMessage(msg, wParam, lParam);
    } catch (const std::exception& e) {
        ReportException(hwnd, e);
    } catch (...) {
        ReportUnknownException(hwnd);
    }
    // Cleared only after HandleMessage ran, so the handler still sees hwnd_ during WM_NCDESTROY
    // itself.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
    }
    return result;
}

}  // namespace qs
