// A stand-in program for the tests: when started it writes "<its own file>.started" holding
// its file name, its working folder and its command line (UTF-8, one per line), and ends.
#include <windows.h>

#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    return bytes;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t self[32768] = {};
    GetModuleFileNameW(nullptr, self, 32768);
    wchar_t folder[32768] = {};
    GetCurrentDirectoryW(32768, folder);
    const std::string text = Utf8(self) + "\n" + Utf8(folder) + "\n" + Utf8(GetCommandLineW()) + "\n";
    // Written under another name first, so that a watcher never reads it half-written.
    const std::wstring marker = std::wstring(self) + L".started";
    const std::wstring partial = marker + L".partial";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return MoveFileExW(partial.c_str(), marker.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
