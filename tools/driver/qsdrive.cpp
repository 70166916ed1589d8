// A small UI-automation driver for the demo: finds Quillsync's windows, presses buttons by
// caption, reads the status log. One command per run:
//   qsdrive wait-window CLASS TIMEOUT_MS      wait until a visible window of the class exists
//   qsdrive rect CLASS                        print "left top width height" of that window
//   qsdrive click CLASS CAPTION               press the button with that caption
//   qsdrive title-click CAPTION               release the mouse over a title-bar item of the main window
//   qsdrive hover CLASS CAPTION               move the mouse over the control with that caption
//   qsdrive wait-log TEXT TIMEOUT_MS          wait until the status log contains TEXT
//   qsdrive wait-height CLASS HEIGHT TIMEOUT  wait until the window is HEIGHT pixels high
//   qsdrive log                               print the status log (UTF-8)
//   qsdrive close CLASS                       ask the window to close
//   qsdrive park-mouse                        move the mouse pointer to the screen's corner
//   qsdrive key CLASS tab|enter|space         press a key on the focused control of that window
// Exit code 0 on success, 1 on a timeout or a missing window or control.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

HWND FindVisible(const std::wstring& cls) {
    for (HWND w = FindWindowExW(nullptr, nullptr, cls.c_str(), nullptr); w;
         w = FindWindowExW(nullptr, w, cls.c_str(), nullptr))
        if (IsWindowVisible(w)) return w;
    return nullptr;
}

std::wstring TextOf(HWND hwnd) {
    int n = static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    SendMessageW(hwnd, WM_GETTEXT, n + 1, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(n));
    return text;
}

struct Search {
    std::wstring caption;
    std::wstring cls;  // empty: any class
    HWND found = nullptr;
};

BOOL CALLBACK FindChild(HWND child, LPARAM data) {
    auto* s = reinterpret_cast<Search*>(data);
    wchar_t cls[64] = {};
    GetClassNameW(child, cls, 64);
    if ((s->cls.empty() || lstrcmpiW(cls, s->cls.c_str()) == 0) && (s->caption.empty() || TextOf(child) == s->caption)) {
        s->found = child;
        return FALSE;
    }
    return TRUE;
}

HWND Child(HWND top, const std::wstring& caption, const std::wstring& cls = L"") {
    Search s{caption, cls};
    EnumChildWindows(top, FindChild, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

std::string Utf8(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring LogText() {
    HWND main = FindWindowW(L"TOrvandel", nullptr);
    if (!main) return L"";
    // The status log is the log view; its window text is the whole log.
    HWND view = Child(main, L"", L"QsLogView");
    return view ? TextOf(view) : L"";
}

template <typename F>
bool WaitFor(F done, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(50);
    }
    return true;
}

int Fail(const char* what) {
    std::fprintf(stderr, "qsdrive: %s\n", what);
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> a(argv + 1, argv + argc);
    if (a.empty()) return Fail("no command");
    const std::wstring& cmd = a[0];
    if (cmd == L"wait-window" && a.size() == 3)
        return WaitFor([&] { return FindVisible(a[1]) != nullptr; }, _wtoi(a[2].c_str())) ? 0 : Fail("no window");
    if (cmd == L"rect" && a.size() == 2) {
        HWND w = FindVisible(a[1]);
        if (!w) return Fail("no window");
        RECT r;
        GetWindowRect(w, &r);
        std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
        return 0;
    }
    if (cmd == L"click" && a.size() == 3) {
        HWND w = FindVisible(a[1]);
        HWND button = w ? Child(w, a[2], L"Button") : nullptr;
        if (!button) return Fail("no such button");
        if (!WaitFor([&] { return IsWindowEnabled(button) && IsWindowEnabled(GetParent(button)); }, 10000))
            return Fail("button stays disabled");
        PostMessageW(button, BM_CLICK, 0, 0);
        return 0;
    }
    if (cmd == L"title-click" && a.size() == 2) {
        HWND w = FindVisible(L"TOrvandel");
        HWND item = w ? Child(w, a[1], L"Button") : nullptr;
        if (!item) return Fail("no such title item");
        PostMessageW(item, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        PostMessageW(item, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        return 0;
    }
    if (cmd == L"hover" && a.size() == 3) {
        HWND w = FindVisible(a[1]);
        HWND control = w ? Child(w, a[2]) : nullptr;
        if (!control) return Fail("no such control");
        RECT r;
        GetWindowRect(control, &r);
        SetCursorPos(r.right - 4, r.bottom - 4);
        PostMessageW(control, WM_MOUSEMOVE, 0, MAKELPARAM(r.right - r.left - 4, r.bottom - r.top - 4));
        return 0;
    }
    if (cmd == L"wait-log" && a.size() == 3)
        return WaitFor([&] { return LogText().find(a[1]) != std::wstring::npos; }, _wtoi(a[2].c_str())) ? 0
                                                                                                       : Fail("log text did not appear");
    if (cmd == L"wait-height" && a.size() == 4) {
        int height = _wtoi(a[2].c_str());
        return WaitFor(
                   [&] {
                       HWND w = FindVisible(a[1]);
                       RECT r{};
                       if (w) GetWindowRect(w, &r);
                       return w && r.bottom - r.top == height;
                   },
                   _wtoi(a[3].c_str()))
                   ? 0
                   : Fail("height not reached");
    }
    if (cmd == L"log" && a.size() == 1) {
        std::string text = Utf8(LogText());
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputs("\n", stdout);
        return 0;
    }
    if (cmd == L"park-mouse") {
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
        return 0;
    }
    if (cmd == L"key" && a.size() == 3) {
        HWND w = FindVisible(a[1]);
        if (!w) return Fail("no window");
        const WPARAM key = a[2] == L"tab" ? VK_TAB : a[2] == L"enter" ? VK_RETURN : a[2] == L"space" ? VK_SPACE : 0;
        if (!key) return Fail("unknown key");
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        HWND target = GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &info) && info.hwndFocus ? info.hwndFocus : w;
        PostMessageW(target, WM_KEYDOWN, key, 1);
        PostMessageW(target, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
        return 0;
    }
    if (cmd == L"close" && a.size() == 2) {
        HWND w = FindWindowW(a[1].c_str(), nullptr);
        if (!w) return Fail("no window");
        PostMessageW(w, WM_CLOSE, 0, 0);
        return 0;
    }
    return Fail("unknown command");
}
