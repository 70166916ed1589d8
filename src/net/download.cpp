#include "net/download.h"

#include <commctrl.h>
#include <wininet.h>

#include <atomic>
#include <climits>
#include <cwchar>
#include <memory>

#include "util/files.h"
#include "util/handles.h"

namespace qs {

namespace {

std::atomic<int> g_onlineOverride{-1};  // -1: ask the platform
std::atomic<unsigned> g_tempCounter{0};

constexpr DWORD kConnectTimeoutMs = 15000;
constexpr DWORD kReceiveTimeoutMs = 30000;
constexpr ULONGLONG kBlockTimeMs = 50;

void RaiseConnectionLimits() {
    static const bool done = [] {
        // Five turbo workers talk to one host at once.
        DWORD conns = 16;
        InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &conns, sizeof(conns));
        InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &conns, sizeof(conns));
        return true;
    }();
    (void)done;
}

// Progress display: direct on the bar's thread, posted from any other thread.
class Progress {
public:
    explicit Progress(HWND bar)
        : bar_(bar), own_(bar && GetWindowThreadProcessId(bar, nullptr) == GetCurrentThreadId()) {}

    void Start(long long announced) {
        if (!bar_) return;
        // No announced length (or one beyond the bar's range): the bar stays at 0.
        int maximum = (announced > 0 && announced <= INT_MAX) ? static_cast<int>(announced) : 0;
        Send(PBM_SETPOS, 0, 0);
        Send(PBM_SETRANGE32, 0, maximum);
    }
    void Advance(DWORD n) {
        if (!bar_) return;
        Send(PBM_DELTAPOS, n, 0);
        if (own_) ProcessMessages();
    }

private:
    void Send(UINT msg, WPARAM w, LPARAM l) {
        if (own_)
            SendMessageW(bar_, msg, w, l);
        else
            PostMessageW(bar_, msg, w, l);
    }
    HWND bar_;
    bool own_;
};

std::wstring AgentName() { return ExtractFileName(ProgramFilePath()); }

long long QueryContentLength(HINTERNET request) {
    wchar_t text[31] = {};
    DWORD size = sizeof(text);
    if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr)) return -1;
    wchar_t* end = nullptr;
    long long value = std::wcstoll(text, &end, 10);
    if (end == text || *end != L'\0' || value < 0) return -1;
    return value;
}

bool StatusIsSuccess(HINTERNET request) {
    DWORD status = 0, size = sizeof(status);
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return false;
    return status >= 200 && status <= 299;
}

std::wstring TempNameFor(const std::wstring& target) {
    return target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetCurrentThreadId()) + L"-" +
           std::to_wstring(++g_tempCounter) + L".download";
}

// Receives the body into the open file; true when it ended cleanly with the announced length.
bool ReceiveBody(HINTERNET request, HANDLE file, long long announced, Progress& progress) {
    std::unique_ptr<char[]> buffer(new char[kDownloadBlockSize]);
    long long total = 0;
    for (bool end = false; !end;) {
        // Gather a block of up to 1,000,000 bytes from what arrives, but hand it on once
        // kBlockTimeMs have passed, so that a slow host does not hold the window's messages and
        // a fast one is not handled a few kilobytes at a time.
        DWORD filled = 0;
        const ULONGLONG started = GetTickCount64();
        while (filled < kDownloadBlockSize) {
            DWORD available = 0;
            if (!InternetQueryDataAvailable(request, &available, 0, 0)) return false;
            if (available == 0) {
                end = true;
                break;
            }
            DWORD n = 0;
            const DWORD room = kDownloadBlockSize - filled;
            if (!InternetReadFile(request, buffer.get() + filled, available < room ? available : room, &n)) return false;
            if (n == 0) {
                end = true;
                break;
            }
            filled += n;
            if (GetTickCount64() - started >= kBlockTimeMs) break;
        }
        if (filled == 0) continue;
        DWORD written = 0;
        if (!WriteFile(file, buffer.get(), filled, &written, nullptr) || written != filled) return false;
        total += filled;
        progress.Advance(filled);
    }
    return announced < 0 || total == announced;
}

}  // namespace

bool IsOnline() {
    int forced = g_onlineOverride.load();
    if (forced >= 0) return forced != 0;
    DWORD flags = 0;
    return InternetGetConnectedState(&flags, 0) != FALSE;
}

void SetOnlineOverride(std::optional<bool> online) { g_onlineOverride = online ? (*online ? 1 : 0) : -1; }

void ProcessMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool DownloadFile(const std::wstring& url, const std::wstring& target, HWND progressBar) {
    const std::wstring folder = ExtractFileDir(target);
    if (folder.empty() || !DirectoryExists(folder)) return false;
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) return false;

    RaiseConnectionLimits();
    InternetHandle session(InternetOpenW(AgentName().c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session) return false;
    DWORD connectTimeout = kConnectTimeoutMs, receiveTimeout = kReceiveTimeoutMs;
    InternetSetOptionW(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, &connectTimeout, sizeof(connectTimeout));
    InternetSetOptionW(session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &receiveTimeout, sizeof(receiveTimeout));
    InternetSetOptionW(session.get(), INTERNET_OPTION_SEND_TIMEOUT, &receiveTimeout, sizeof(receiveTimeout));

    const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                        INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_COOKIES;
    InternetHandle request(InternetOpenUrlW(session.get(), url.c_str(), nullptr, 0, flags, 0));
    if (!request || !StatusIsSuccess(request.get())) return false;

    const long long announced = QueryContentLength(request.get());
    Progress progress(progressBar);
    progress.Start(announced);

    const std::wstring temp = TempNameFor(target);
    FileHandle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    bool complete = ReceiveBody(request.get(), file.get(), announced, progress);
    if (complete && !FlushFileBuffers(file.get())) complete = false;
    file.reset();
    // The rename never replaces a file that appeared at the target meanwhile.
    if (complete && MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    DeleteFileW(temp.c_str());
    return false;
}

}  // namespace qs
