#include "test_support.h"

#include <atomic>

#include "net/download.h"
#include "test_env.h"
#include "util/files.h"
#include "util/handles.h"
#include "util/strings.h"

namespace qs::test {

namespace {
// Puts this build's test settings into the environment before any test runs.
const bool g_environmentReady = [] {
    const wchar_t* pairs[][2] = {{L"QS_HOST_URL", QS_TEST_ENV_HOST_URL},
                                 {L"QS_HOST_ROOT", QS_TEST_ENV_HOST_ROOT},
                                 {L"QS_TEST_TEMP", QS_TEST_ENV_TEST_TEMP},
                                 {L"QS_PROGRAM", QS_TEST_ENV_PROGRAM},
                                 {L"QS_HELPERS", QS_TEST_ENV_HELPERS}};
    for (auto& pair : pairs)
        if (GetEnvironmentVariableW(pair[0], nullptr, 0) == 0) SetEnvironmentVariableW(pair[0], pair[1]);
    return true;
}();
}  // namespace

std::wstring Env(const wchar_t* name) {
    wchar_t buffer[4096] = {};
    DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
    return n && n < 4096 ? std::wstring(buffer, n) : std::wstring();
}

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::wstring base = Env(L"QS_TEST_TEMP");
    if (base.empty()) {
        wchar_t tmp[MAX_PATH];
        GetTempPathW(MAX_PATH, tmp);
        base = std::wstring(tmp) + L"qs-tests";
    }
    path_ = base + L"\\t" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) + L"-" +
            std::to_wstring(GetTickCount());
    RemoveTree(path_);
    ForceDirectories(path_);
}

TempDir::~TempDir() { RemoveTree(path_); }

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    ForceDirectories(ExtractFileDir(path));
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file && !bytes.empty()) WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::string ReadFileBytes(const std::wstring& path) { return ReadAllBytes(path); }

void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring full = path + L"\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else {
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(find, &fd));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

std::wstring HostUrl() { return Env(L"QS_HOST_URL"); }
std::wstring HostRoot() { return Env(L"QS_HOST_ROOT"); }

void HostPut(const std::wstring& relative, const std::string& bytes, const std::string& fault) {
    std::wstring path = HostRoot() + L"\\" + ReplaceAll(relative, L"/", L"\\");
    WriteFileBytes(path, bytes);
    if (fault.empty())
        DeleteFileW((path + L".fault").c_str());
    else
        WriteFileBytes(path + L".fault", fault);
}

void HostRemove(const std::wstring& relative) {
    std::wstring path = HostRoot() + L"\\" + ReplaceAll(relative, L"/", L"\\");
    DeleteFileW(path.c_str());
    DeleteFileW((path + L".fault").c_str());
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) return done();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        ProcessMessages();
    }
    return true;
}

void PumpFor(DWORD ms) {
    PumpUntil([] { return false; }, ms);
}

}  // namespace qs::test

#include "util/window_base.h"
#include "window_fixture.h"

namespace qs::test {

std::wstring WindowTextOf(HWND hwnd) { return WindowText(hwnd); }

bool HasStyle(HWND hwnd, LONG style) { return (GetWindowLongW(hwnd, GWL_STYLE) & style) == style; }

}  // namespace qs::test

namespace qs::test {

StartedProgram::StartedProgram(const std::wstring& path, const std::wstring& arguments,
                               const std::vector<std::pair<std::wstring, std::wstring>>& environment,
                               const std::wstring& cwd, bool suspended) {
    std::vector<wchar_t> block;
    wchar_t* all = GetEnvironmentStringsW();
    for (const wchar_t* p = all; *p; p += wcslen(p) + 1) {
        std::wstring entry = p;
        bool replaced = false;
        for (const auto& [name, value] : environment)
            if (_wcsnicmp(entry.c_str(), (name + L"=").c_str(), name.size() + 1) == 0) replaced = true;
        if (!replaced) block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    }
    FreeEnvironmentStringsW(all);
    for (const auto& [name, value] : environment) {
        std::wstring entry = name + L"=" + value;
        block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    }
    block.push_back(L'\0');
    std::wstring command = L"\"" + path + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE,
                       CREATE_UNICODE_ENVIRONMENT | (suspended ? CREATE_SUSPENDED : 0), block.data(),
                       cwd.empty() ? nullptr : cwd.c_str(), &si, &pi)) {
        if (suspended)
            suspendedThread_ = pi.hThread;
        else
            CloseHandle(pi.hThread);
        process_ = pi.hProcess;
        id_ = pi.dwProcessId;
    }
}

void StartedProgram::Resume() {
    if (!suspendedThread_) return;
    ResumeThread(suspendedThread_);
    CloseHandle(suspendedThread_);
    suspendedThread_ = nullptr;
}

StartedProgram::~StartedProgram() {
    if (suspendedThread_) CloseHandle(suspendedThread_);
    if (!process_) return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
}

DWORD StartedProgram::WaitForExit(DWORD timeoutMs) {
    if (!process_) return STILL_ACTIVE;
    PumpUntil([&] { return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }, timeoutMs);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_, &code);
    return code;
}

HWND StartedProgram::FindWindowOfClass(const wchar_t* className) const {
    for (HWND w = FindWindowExW(nullptr, nullptr, className, nullptr); w; w = FindWindowExW(nullptr, w, className, nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == id_ && IsWindowVisible(w)) return w;
    }
    return nullptr;
}

}  // namespace qs::test
