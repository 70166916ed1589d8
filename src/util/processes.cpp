/*
 * Process helpers over Win32: StartProcess wraps CreateProcessW without waiting, RunProcess raises
 * on failure, StartSystemProgram builds a full path from the system folder and returns false on
 * failure, and IsProcessRunning walks a Toolhelp snapshot.
 */
#include "util/processes.h"

#include <windows.h>

#include <tlhelp32.h>

#include <vector>

#include "util/errors.h"
#include "util/handles.h"
#include "util/strings.h"

namespace qs {

namespace {

// CreateProcessW with the window shown as showMode; both handles are let go at once.
bool StartProcess(const wchar_t* applicationName, const std::wstring& commandLine, int showMode) {
    // CreateProcessW may write into its command-line buffer, so it gets a writable, terminated
    // copy.
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(L'\0');
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(showMode);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(applicationName, writable.data(), nullptr, nullptr, FALSE,
                        CREATE_DEFAULT_ERROR_MODE | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &si, &pi))
        return false;
    // Closing both handles does not end the process; nothing here waits for it.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

}  // namespace

void RunProcess(const std::wstring& commandLine, int showMode) {
    if (commandLine.empty()) throw AppError(L"Assertion failure (AllInOne.pas, line 204)");
    SetLastError(ERROR_INVALID_PARAMETER);
    if (!StartProcess(nullptr, commandLine, showMode)) RaiseLastOsError();
}

bool IsProcessRunning(const std::wstring& name) {
    // A failed snapshot returns INVALID_HANDLE_VALUE, hence FileHandle rather than KernelHandle.
    FileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0));
    if (!snapshot) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL ok = Process32FirstW(snapshot.get(), &entry); ok; ok = Process32NextW(snapshot.get(), &entry)) {
        std::wstring exe(entry.szExeFile);
        size_t slash = exe.find_last_of(L"\\/");
        if (slash != std::wstring::npos) exe = exe.substr(slash + 1);
        // This is a prefix match: name "note" matches "notepad.exe", and an empty name matches the
        // first process.
        if (AsciiEqualNoCase(exe.substr(0, name.size()), name)) return true;
    }
    return false;
}

std::wstring SystemProgramPath(const std::wstring& fileName) {
    std::wstring folder(MAX_PATH, L'\0');
    for (;;) {
        // On success the length is below the buffer size; otherwise the loop grows the buffer and
        // tries again.
        const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
        if (length == 0) return {};
        if (length < folder.size()) {
            folder.resize(length);
            break;
        }
        folder.resize(length);  // length counts the terminator when the buffer was too small
    }
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder + fileName;
}

bool StartSystemProgram(const std::wstring& fileName, const std::wstring& arguments, int showMode) {
    const std::wstring program = SystemProgramPath(fileName);
    if (program.empty()) return false;
    // The path is quoted so that a system folder path with spaces stays the first token.
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    return StartProcess(program.c_str(), commandLine, showMode);
}

}  // namespace qs
