#include "sync/transfer.h"

#include <commctrl.h>

#include <atomic>
#include <memory>
#include <thread>

#include "net/download.h"
#include "util/handles.h"

namespace qs::sync {

namespace {

const wchar_t kRelayClass[] = L"QsBarRelay";

struct Relay {
    HWND bar;
    long long pending = 0;  // steps not yet posted
    ULONGLONG last = 0;     // when the bar was last moved
    void Flush() {
        if (pending > 0) PostMessageW(bar, PBM_DELTAPOS, static_cast<WPARAM>(pending), 0);
        pending = 0;
        last = GetTickCount64();
    }
};

LRESULT CALLBACK RelayProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* relay = reinterpret_cast<Relay*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!relay) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
        case PBM_DELTAPOS:
            relay->pending += static_cast<long long>(wParam);
            if (GetTickCount64() - relay->last >= kBarUpdateIntervalMs) relay->Flush();
            return 0;
        case PBM_SETPOS: case PBM_SETRANGE32:
            relay->Flush();  // steps gathered before it come first
            PostMessageW(relay->bar, msg, wParam, lParam);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// A message-only window of the calling thread standing in for the bar.
class RelayWindow {
public:
    explicit RelayWindow(HWND bar) : relay_{bar} {
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = RelayProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = kRelayClass;
            return RegisterClassExW(&wc) != 0;
        }();
        (void)registered;
        hwnd_ = CreateWindowExW(0, kRelayClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                                nullptr);
        if (hwnd_) SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&relay_));
    }
    RelayWindow(const RelayWindow&) = delete;
    RelayWindow& operator=(const RelayWindow&) = delete;
    ~RelayWindow() {
        relay_.Flush();
        if (hwnd_) DestroyWindow(hwnd_);
    }
    HWND Handle() const { return hwnd_; }

private:
    Relay relay_;
    HWND hwnd_ = nullptr;
};

}  // namespace

bool DownloadForBar(const std::wstring& url, const std::wstring& target, HWND bar) {
    if (!bar || GetWindowThreadProcessId(bar, nullptr) == GetCurrentThreadId()) return DownloadFile(url, target, bar);
    RelayWindow relay(bar);
    return DownloadFile(url, target, relay.Handle() ? relay.Handle() : bar);
}

bool DownloadBesideMessages(const std::wstring& url, const std::wstring& target, HWND bar) {
    struct Shared {
        KernelHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        std::atomic<bool> result{false};
    };
    auto shared = std::make_shared<Shared>();
    if (!shared->done) return DownloadFile(url, target, bar);
    std::thread helper([shared, url, target, bar] {
        bool ok = false;
        try {
            ok = DownloadForBar(url, target, bar);
        } catch (...) {
            ok = false;
        }
        shared->result = ok;
        SetEvent(shared->done.get());
    });
    helper.detach();  // it owns what it uses; it ends right after signalling
    HANDLE done = shared->done.get();
    for (;;) {
        MSG quit;
        if (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) {
            // The program is ending: wait without handling messages, the quit stays queued.
            WaitForSingleObject(done, INFINITE);
            break;
        }
        DWORD r = MsgWaitForMultipleObjectsEx(1, &done, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (r == WAIT_OBJECT_0) break;
        ProcessMessages();
    }
    return shared->result;
}

}  // namespace qs::sync
