/*
 * Wraps the Win32 calls the program uses to start a command line, find a window by part of its
 * title, check for a process by name, and bring an earlier copy of the program forward before
 * ending this one. It also expands environment strings, measures and moves files, and appends
 * random digits. The only shared state is the random generator in RandomDigits. Platform failures
 * are thrown as OsError through RaiseLastOsError, while the lookups answer with nullptr or false.
 */
#include "util/all_in_one.h"

#include <tlhelp32.h>

#include <random>
#include <vector>

#include "util/errors.h"
#include "util/handles.h"
#include "util/strings.h"

namespace qs {

void RunProcess(const std::wstring& commandLine, int showMode) {
    // An empty command line is refused with an AppError before any call to the platform.
    if (commandLine.empty()) throw AppError(L"Assertion failure (AllInOne.pas, line 204)");
    // CreateProcessW may write into its command-line buffer, so it gets this writable,
    // null-terminated copy instead of the string's own data.
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(L'\0');
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(showMode);
    PROCESS_INFORMATION pi{};
    // Preset so that, should CreateProcessW fail without setting an error of its own, the OsError
    // still carries a code.
    SetLastError(ERROR_INVALID_PARAMETER);
    if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE,
                        CREATE_DEFAULT_ERROR_MODE | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &si, &pi))
        RaiseLastOsError();
    // Both handles are closed at once: the new process runs on its own, and nothing here waits for
    // it or reads its exit code.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

HWND FindWindowByTitle(const std::wstring& part) {
    HWND foreground = GetForegroundWindow();
    // With no foreground window or an empty search text, the function returns nullptr without
    // searching.
    if (!foreground || part.empty()) return nullptr;
    const std::wstring wanted = AsciiLowerCase(part);
    // Walks the windows at the foreground window's level in z-order from the first and returns the
    // first whose lowercased title contains the lowercased text, e.g. "pad" finds "Untitled -
    // Notepad".
    for (HWND w = GetWindow(foreground, GW_HWNDFIRST); w; w = GetWindow(w, GW_HWNDNEXT)) {
        wchar_t title[255] = {};
        // Titles longer than 254 characters are cut there, so text past that point is never
        // matched.
        GetWindowTextW(w, title, 255);
        if (AsciiLowerCase(title).find(wanted) != std::wstring::npos) return w;
    }
    return nullptr;
}

bool IsProcessRunning(const std::wstring& name) {
    FileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0));
    if (!snapshot) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL ok = Process32FirstW(snapshot.get(), &entry); ok; ok = Process32NextW(snapshot.get(), &entry)) {
        std::wstring exe(entry.szExeFile);
        size_t slash = exe.find_last_of(L"\\/");
        if (slash != std::wstring::npos) exe = exe.substr(slash + 1);
        // Compares only the first name.size() characters of the file name without its path, so
        // "note" matches notepad.exe, and an empty name matches the first process listed.
        if (AsciiEqualNoCase(exe.substr(0, name.size()), name)) return true;
    }
    return false;
}

std::wstring ExpandEnvVars(const std::wstring& text) {
    std::wstring buffer(256, L'\0');
    for (;;) {
        DWORD needed = ExpandEnvironmentStringsW(text.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        // A failed expansion (0) gives back the input unchanged instead of raising an error.
        if (needed == 0) return text;
        if (needed <= buffer.size()) {
            buffer.resize(needed - 1);  // needed counts the terminator
            return buffer;
        }
        // When the buffer is too small, it grows to the size just reported and the call is tried
        // again. E.g. a text expanding to 300 characters reports 301, fits on the second pass and
        // is cut to 300.
        buffer.resize(needed);
    }
}

std::int64_t FileSizeOf(const std::wstring& fileName) {
    DWORD a = GetFileAttributesW(fileName.c_str());
    // A missing path or a directory measures 0 instead of throwing; only a file that exists but
    // cannot be opened or measured raises OsError.
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    // Sharing read and write lets a file that another process holds open for writing still be
    // measured.
    FileHandle file(CreateFileW(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) RaiseLastOsError(L"Cannot open file \"" + fileName + L"\".");
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) RaiseLastOsError(L"Cannot open file \"" + fileName + L"\".");
    return size.QuadPart;
}

bool MoveFileTo(const std::wstring& source, const std::wstring& target, bool keepExisting) {
    // One step: a replaced target is gone only once the new file is in its place, so a failed move
    // leaves it as it was. Without replace, a target that exists makes the move fail.
    const DWORD flags = MOVEFILE_COPY_ALLOWED | (keepExisting ? 0 : MOVEFILE_REPLACE_EXISTING);
    // MOVEFILE_COPY_ALLOWED lets the move cross volumes as a copy and delete; a failure is
    // reported as false, never thrown.
    return MoveFileExW(source.c_str(), target.c_str(), flags) != FALSE;
}

std::wstring& RandomDigits(int count, std::wstring& text) {
    static std::mt19937 generator;  // the process-wide generator, re-seeded on every call
    // Seeded from the performance counter with its high 32 bits folded into the low ones, or from
    // the tick count when the counter cannot be read.
    LARGE_INTEGER counter{};
    if (QueryPerformanceCounter(&counter))
        generator.seed(static_cast<std::uint32_t>(counter.QuadPart ^ (counter.QuadPart >> 32)));
    else
        generator.seed(GetTickCount());
    std::uniform_int_distribution<int> digit(0, 9);
    // count is clamped to 0..255, so 300 appends 255 digits and -1 appends none. The digits go
    // onto the end of text, which is also returned.
    if (count < 0) count = 0;
    if (count > 255) count = 255;
    for (int i = 0; i < count; ++i) text += static_cast<wchar_t>(L'0' + digit(generator));
    return text;
}

void BringInstanceToFront(HWND window) {
    // GWLP_HWNDPARENT reads the window's owner; when there is one, it is restored and shown before
    // the window itself.
    HWND owner = reinterpret_cast<HWND>(GetWindowLongPtrW(window, GWLP_HWNDPARENT));
    if (owner) {
        DWORD_PTR result = 0;
        // A copy that does not answer must not hang this one.
        SendMessageTimeoutW(owner, WM_SHOWWINDOW, SC_RESTORE, 0, SMTO_ABORTIFHUNG, 5000, &result);
        ShowWindow(owner, SW_SHOWNORMAL);
    }
    // A minimized window is restored before it is made the foreground window.
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
}

bool ActivateRunningInstance(const wchar_t* className) {
    // Finds another window of this class; when none exists, the function returns false and this
    // process goes on.
    HWND other = FindWindowW(className, nullptr);
    if (!other) return false;
    BringInstanceToFront(other);
    // Once the other copy has been brought forward, this process ends with exit code 0, so the
    // function never returns true.
    ExitProcess(0);
}

}  // namespace qs
