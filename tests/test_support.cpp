/*
 * Shared helpers for the tests, written against Win32 directly: they set up the test environment
 * at static start, make and remove scratch folders, stage files and fault markers under the local
 * host's root, and read that host's tab-separated request log back. PumpUntil is the common
 * waiting loop: SetImmutable, StartedProgram::WaitForExit and PumpFor all wait through it, so
 * window messages keep flowing while a test waits. StartedProgram owns a child process's handle
 * from construction to destruction and ends the child if it still runs.
 */
#include "test_support.h"

#include <atomic>
#include <thread>

#include "net/download.h"
#include "test_env.h"
#include "util/files.h"
#include "util/handles.h"
#include "util/strings.h"

namespace qs::test {

namespace {
// Retries in tests wait a fiftieth of the real waits (a test that checks the waits themselves
// restores them).
const bool g_quickRetries = [] {
    // Runs during static initialisation, so the scale is in place before any test body starts; a
    // test that changes it sets it back to 0.02 itself.
    SetRetryWaitScaleForTest(0.02);
    return true;
}();
// Puts this build's test settings into the environment before any test runs.
const bool g_environmentReady = [] {
    // Each build-time value is set only where the variable is missing (the length query returns
    // 0), so a value already in the environment wins over the build's.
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
    // The call returns the length without the terminator on success, but the needed size when the
    // buffer is too small; the check below therefore turns both a missing and an overlong variable
    // into an empty string.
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
    // Process id, a per-process counter and the tick count keep folders of parallel test processes
    // and of repeated TempDirs apart, e.g. "t4120-3-98765" for the third folder of process 4120.
    path_ = base + L"\\t" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) + L"-" +
            std::to_wstring(GetTickCount());
    // Clears anything left under the same name before the folder is made.
    RemoveTree(path_);
    ForceDirectories(path_);
}

TempDir::~TempDir() { RemoveTree(path_); }

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    // Creates missing parent folders first; CREATE_ALWAYS truncates an existing file, so empty
    // bytes leave an empty file.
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
                // A read-only file cannot be deleted, so its attributes are reset first; failures
                // are ignored and the tree may be left partly in place.
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(find, &fd));
        FindClose(find);
    }
    // The folder goes last, once its content is gone; it fails quietly if something stayed.
    RemoveDirectoryW(path.c_str());
}

std::wstring HostUrl() { return Env(L"QS_HOST_URL"); }
std::wstring HostRoot() { return Env(L"QS_HOST_ROOT"); }

// Sets or clears the Linux immutable attribute of a folder through Wine's start of a Unix
// program. Run as root, as these tests are, Wine lets every folder take new files whatever its
// mode bits; an immutable folder refuses them. False where that cannot be arranged.
bool SetImmutable(const std::wstring& folder, bool on) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return false;
    char* name = unixName(folder.c_str());
    if (!name) return false;
    std::wstring command = L"Z:\\usr\\bin\\chattr " + std::wstring(on ? L"+i " : L"-i ") + AnsiToWide(name);
    HeapFree(GetProcessHeap(), 0, name);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // The command line buffer must be writable for CreateProcessW, hence data() on a local string.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The Unix program's end is not reported; its effect is.
    const std::wstring probe = folder + L"\\immutable-probe";
    // Polls until a new file can be created (folder open again, returns !on = true when clearing)
    // or cannot (immutable, returns on = true when setting); the probe is deleted at once when it
    // was made. Gives up after ten seconds.
    return PumpUntil(
        [&] {
            HANDLE f = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (f == INVALID_HANDLE_VALUE) return on;
            CloseHandle(f);
            DeleteFileW(probe.c_str());
            return !on;
        },
        10000);
}

std::vector<std::wstring> FilesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return names;
}

// The fixed overhead of the one-entry form is 100 bytes: 30-byte local header plus a one-byte
// name, 46-byte central entry plus the same name, and the 22-byte end record. So ZipOfSize(5000)
// stores 4900 pattern bytes.
std::string ZipOfSize(size_t size, char seed) {
    auto le = [](std::string& out, unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    auto pattern = [seed](size_t n) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + (i * 7 + i / 13) % 23);
        return s;
    };
    if (size < 22) return pattern(size);
    std::string zip;
    // Sizes 22 to 99 hold only the end record, whose comment length fills the rest: size 40 gives
    // a 22-byte record and an 18-byte comment.
    if (size < 100) {  // an empty archive: the end record alone, with a comment
        zip = "PK\x05\x06";
        le(zip, 0, 4);
        le(zip, 0, 4);
        le(zip, 0, 4);
        le(zip, 0, 4);
        le(zip, static_cast<unsigned>(size - 22), 2);
        return zip + pattern(size - 22);
    }
    const unsigned data = static_cast<unsigned>(size - 100);
    zip = "PK\x03\x04";
    le(zip, 10, 2), le(zip, 0, 2), le(zip, 0, 2), le(zip, 0, 4), le(zip, 0, 4);
    le(zip, data, 4), le(zip, data, 4), le(zip, 1, 2), le(zip, 0, 2);
    zip += "a" + pattern(data);
    // The central directory begins right after the local header, name and data, i.e. at 31 + data;
    // the end record points back at this offset.
    const unsigned directory = static_cast<unsigned>(zip.size());
    zip += "PK\x01\x02";
    le(zip, 20, 2), le(zip, 10, 2), le(zip, 0, 2), le(zip, 0, 2), le(zip, 0, 4), le(zip, 0, 4);
    le(zip, data, 4), le(zip, data, 4), le(zip, 1, 2), le(zip, 0, 2), le(zip, 0, 2), le(zip, 0, 2), le(zip, 0, 2);
    le(zip, 0, 4), le(zip, 0, 4);
    zip += "a";
    zip += "PK\x05\x06";
    // One entry on this disk and in all, a 47-byte central directory at `directory`, and no
    // comment, so the archive ends exactly at `size`.
    le(zip, 0, 4), le(zip, 1, 2), le(zip, 1, 2), le(zip, 47, 4), le(zip, directory, 4), le(zip, 0, 2);
    return zip;
}

void ClearHostLog() {
    FileHandle log(CreateFileW((HostRoot() + L"\\_requests.log").c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, 0, nullptr));
    // Opening with OPEN_ALWAYS and full sharing lets the host keep writing the log; setting the
    // end at offset 0 empties it.
    if (log) SetEndOfFile(log.get());
}

std::vector<std::vector<std::string>> HostRequests(const std::string& pathEnd) {
    std::vector<std::vector<std::string>> out;
    std::string text = ReadFileBytes(HostRoot() + L"\\_requests.log");
    size_t start = 0;
    // A trailing newline ends the loop cleanly; a blank line gives one field and is dropped by the
    // field-count check.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> fields;
        size_t from = 0;
        for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            fields.push_back(line.substr(from, tab - from));
        fields.push_back(line.substr(from));
        // Field 2 is the request path; an empty pathEnd matches every line with at least five
        // fields.
        if (fields.size() >= 5 && fields[2].size() >= pathEnd.size() &&
            fields[2].compare(fields[2].size() - pathEnd.size(), pathEnd.size(), pathEnd) == 0)
            out.push_back(std::move(fields));
    }
    return out;
}

void HostPut(const std::wstring& relative, const std::string& bytes, const std::string& fault) {
    std::wstring path = HostRoot() + L"\\" + ReplaceAll(relative, L"/", L"\\");
    WriteFileBytes(path, bytes);
    // An empty fault deletes any earlier marker so a file put again is served plainly.
    if (fault.empty())
        DeleteFileW((path + L".fault").c_str());
    else
        WriteFileBytes(path + L".fault", fault);
}

long long LargestFileDuring(const std::wstring& folder, const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::atomic<long long> largest{0};
    // Polls about every millisecond, so a temporary that lives only briefly is still seen; the
    // maximum only ever grows and covers every entry listed, folders included.
    std::thread watcher([&] {
        while (!done) {
            WIN32_FIND_DATAW fd;
            HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &fd);
            if (find != INVALID_HANDLE_VALUE) {
                do {
                    const long long size = (static_cast<long long>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
                    if (size > largest) largest = size;
                } while (FindNextFileW(find, &fd));
                FindClose(find);
            }
            Sleep(1);
        }
    });
    work();
    // Stops the watcher only after work returns; join makes the returned value final.
    done = true;
    watcher.join();
    return largest;
}

void HostRemove(const std::wstring& relative) {
    std::wstring path = HostRoot() + L"\\" + ReplaceAll(relative, L"/", L"\\");
    DeleteFileW(path.c_str());
    DeleteFileW((path + L".fault").c_str());
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!done()) {
        // Unsigned subtraction keeps the elapsed time right across a tick-count wrap; done() is
        // asked once more so a condition met during the last pump still counts.
        if (GetTickCount() - start > timeoutMs) return done();
        // Sleeps at most 5 ms, waking early when input arrives, so the loop neither spins nor
        // lags.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        ProcessMessages();
    }
    return true;
}

void PumpFor(DWORD ms) {
    // A predicate that never holds turns PumpUntil into a timed message pump.
    PumpUntil([] { return false; }, ms);
}

}  // namespace qs::test

#include "util/window_base.h"
#include "window_fixture.h"

namespace qs::test {

std::wstring WindowTextOf(HWND hwnd) { return WindowText(hwnd); }

// True only when every bit of style is set, not just one of them.
bool HasStyle(HWND hwnd, LONG style) { return (GetWindowLongW(hwnd, GWL_STYLE) & style) == style; }

}  // namespace qs::test

namespace qs::test {

StartedProgram::StartedProgram(const std::wstring& path, const std::wstring& arguments,
                               const std::vector<std::pair<std::wstring, std::wstring>>& environment,
                               const std::wstring& cwd, bool suspended) {
    std::vector<wchar_t> block;
    wchar_t* all = GetEnvironmentStringsW();
    // Copies each current variable except those being replaced; names compare case-insensitively
    // including the "=", so "PATH" does not match "PATHEXT".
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
    // The block ends with an extra terminator after the last entry's own.
    block.push_back(L'\0');
    std::wstring command = L"\"" + path + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // On failure nothing is stored, so Started() reports false and WaitForExit returns
    // STILL_ACTIVE.
    if (CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE,
                       CREATE_UNICODE_ENVIRONMENT | (suspended ? CREATE_SUSPENDED : 0), block.data(),
                       cwd.empty() ? nullptr : cwd.c_str(), &si, &pi)) {
        // The thread handle is kept only when Resume needs it later.
        if (suspended)
            suspendedThread_ = pi.hThread;
        else
            CloseHandle(pi.hThread);
        process_ = pi.hProcess;
        id_ = pi.dwProcessId;
    }
}

void StartedProgram::Resume() {
    // Safe to call twice or for a program started running: only the first call on a suspended one
    // does anything.
    if (!suspendedThread_) return;
    ResumeThread(suspendedThread_);
    CloseHandle(suspendedThread_);
    suspendedThread_ = nullptr;
}

StartedProgram::~StartedProgram() {
    if (suspendedThread_) CloseHandle(suspendedThread_);
    if (!process_) return;
    // A program still running is ended with code 1 and given up to five seconds to go before its
    // handle is closed.
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
}

DWORD StartedProgram::WaitForExit(DWORD timeoutMs) {
    if (!process_) return STILL_ACTIVE;
    // Pumps window messages while waiting, so a test window the program talks to stays responsive.
    PumpUntil([&] { return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }, timeoutMs);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_, &code);
    return code;
}

HWND StartedProgram::FindWindowOfClass(const wchar_t* className) const {
    for (HWND w = FindWindowExW(nullptr, nullptr, className, nullptr); w; w = FindWindowExW(nullptr, w, className, nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        // Only visible windows count here, unlike ApplicationWindow, which also returns a hidden
        // one.
        if (pid == id_ && IsWindowVisible(w)) return w;
    }
    return nullptr;
}

HWND StartedProgram::ApplicationWindow() const {
    for (HWND w = FindWindowExW(nullptr, nullptr, L"QuillsyncApplication", nullptr); w;
         w = FindWindowExW(nullptr, w, L"QuillsyncApplication", nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == id_) return w;
    }
    return nullptr;
}

}  // namespace qs::test
