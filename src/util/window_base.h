#pragma once
// One window-procedure shim for every window class of the program: the object pointer is
// stored at WM_NCCREATE and messages go to its HandleMessage. No C++ exception crosses the
// shim: it is shown by the default error report and the program goes on.
#include <windows.h>

#include <exception>
#include <string>

namespace qs {

// The window's text (a control's caption).
std::wstring WindowText(HWND hwnd);

// The default error report: a message box with the error's text.
void ReportException(HWND owner, const std::exception& e);
void ReportUnknownException(HWND owner);

// Runs f, reporting any exception as the default error report does.
template <typename F>
void Guarded(HWND owner, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        ReportException(owner, e);
    } catch (...) {
        ReportUnknownException(owner);
    }
}

class WindowBase {
public:
    WindowBase() = default;
    WindowBase(const WindowBase&) = delete;
    WindowBase& operator=(const WindowBase&) = delete;
    virtual ~WindowBase();

    HWND Handle() const { return hwnd_; }

protected:
    // Registers the class once (with this shim as its procedure).
    static void RegisterClassOnce(const wchar_t* className, UINT style, HBRUSH background, HCURSOR cursor = nullptr,
                                  HICON icon = nullptr);
    HWND CreateWindowFor(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, int x, int y,
                         int w, int h, HWND parent, HMENU menu = nullptr);
    virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultProc(UINT msg, WPARAM wParam, LPARAM lParam) { return DefWindowProcW(hwnd_, msg, wParam, lParam); }

private:
    static LRESULT CALLBACK Shim(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    HWND hwnd_ = nullptr;
};

}  // namespace qs
