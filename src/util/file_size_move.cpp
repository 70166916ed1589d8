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
    // One step: a replaced target is gone only once the new file is in its place, so a failed move
    // leaves it as it was. Without replace, a target that exists makes the move fail.
    const DWORD flags = MOVEFILE_COPY_ALLOWED | (keepExisting ? 0 : MOVEFILE_REPLACE_EXISTING);
    return MoveFileExW(source.c_str(), target.c_str(), flags) != FALSE;
}

}  // namespace qs
