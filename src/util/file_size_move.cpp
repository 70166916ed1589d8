#include "util/file_size_move.h"

#include <windows.h>

#include "util/errors.h"
#include "util/handles.h"

namespace qs {

std::int64_t FileSizeOf(const std::wstring& fileName) {
    DWORD a = GetFileAttributesW(fileName.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    FileHandle file(CreateFileW(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) RaiseLastOsError(L"Cannot open file \"" + fileName + L"\".");
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) RaiseLastOsError(L"Cannot open file \"" + fileName + L"\".");
    return size.QuadPart;
}

bool MoveFileTo(const std::wstring& source, const std::wstring& target, bool keepExisting) {
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (keepExisting) return false;
        DeleteFileW(target.c_str());
    }
    return MoveFileW(source.c_str(), target.c_str()) != FALSE;
}

}  // namespace qs
