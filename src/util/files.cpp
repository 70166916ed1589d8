/*
 * Wide-path file helpers over the Win32 API: attribute tests, recursive folder creation, path
 * splitting, the module's own path, and whole-file reads and writes. Every opened file is held by
 * a FileHandle, so it closes on each return and on a raised error. The functions report failure
 * differently: WriteAnsiLines raises OsError, WriteFileReplacing returns false, and ReadAllBytes
 * returns an empty string.
 */
#include "util/files.h"

#include <windows.h>

#include "util/errors.h"
#include "util/handles.h"
#include "util/strings.h"

namespace qs {

bool FileExists(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceDirectories(const std::wstring& path) {
    // Trailing separators are trimmed, but never below three characters, so "C:\a\" becomes "C:\a"
    // while "C:\" keeps its root separator.
    std::wstring dir = path;
    while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
    if (dir.empty()) return false;
    if (DirectoryExists(dir)) return true;
    std::wstring parent = ExtractFileDir(dir);
    // Missing parents are created first by recursion; the parent != dir test stops it at a root,
    // since ExtractFileDir("C:\") returns "C:\" again.
    if (!parent.empty() && parent != dir && !DirectoryExists(parent) && !ForceDirectories(parent)) return false;
    // A failed create still counts when the folder exists afterwards, such as a drive root or a
    // folder another process made meanwhile.
    return CreateDirectoryW(dir.c_str(), nullptr) || DirectoryExists(dir);
}

std::wstring ExtractFileDir(const std::wstring& path) {
    // A colon also counts as a separator: "C:name" gives "C:", "dir\x" gives "dir", and a bare "x"
    // gives an empty string.
    size_t pos = path.find_last_of(L"\\/:");
    if (pos == std::wstring::npos) return {};
    if (path[pos] == L':') return path.substr(0, pos + 1);
    // Keep the separator of a drive root ("C:\").
    if (pos == 2 && path[1] == L':') return path.substr(0, 3);
    return path.substr(0, pos);
}

std::wstring ExtractFileName(const std::wstring& path) {
    size_t pos = path.find_last_of(L"\\/:");
    return pos == std::wstring::npos ? path : path.substr(pos + 1);
}

std::wstring ProgramFilePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // When the buffer is too small, GetModuleFileNameW truncates and returns the buffer size,
        // so n equal to the size means retry with double: 260, then 520, and so on.
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

void WriteAnsiLines(const std::wstring& path, const std::vector<std::wstring>& lines) {
    std::string bytes;
    for (const auto& line : lines) {
        bytes += WideToAnsi(line);
        bytes += "\r\n";
    }
    // Share mode 0 keeps other openers out while writing; CREATE_ALWAYS truncates an existing
    // file, so an empty list leaves an empty file.
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) RaiseLastOsError(L"Cannot create file \"" + path + L"\".");
    DWORD written = 0;
    if (!bytes.empty() && (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
                           written != bytes.size()))
        RaiseLastOsError(L"Cannot write file \"" + path + L"\".");
}

std::string ReadAllBytes(const std::wstring& path) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) return {};
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() && !ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) return {};
    bytes.resize(read);
    return bytes;
}

}  // namespace qs

namespace qs {

bool WriteFileReplacing(const std::wstring& path, std::string_view bytes) {
    const std::wstring temporary = path + L".new";
    {
        // The handle exists only inside this block, so it is closed before the move below.
        FileHandle file(
            CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size() || !FlushFileBuffers(file.get())) {
            file.reset();
            DeleteFileW(temporary.c_str());
            return false;
        }
    }
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move has reached the disk.
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace qs
