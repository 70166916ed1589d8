/*
 * Reads a file's size, last-write time, change time, volume serial and file index from an open
 * handle into one FileStamp; StampOfPath opens the file for attributes only and hands the handle
 * on to StampOfOpenFile.
 */
#include "net/file_stamp_of.h"

#include "util/handles.h"

namespace qs::net {

namespace {
// Rejoins a value the platform splits into two 32-bit halves: high 1 and low 5 give 2^32 + 5 =
// 4294967301.
std::uint64_t Joined(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }
}  // namespace

std::optional<FileStamp> StampOfOpenFile(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof(basic)))
        return std::nullopt;
    FileStamp stamp;
    stamp.size = Joined(info.nFileSizeHigh, info.nFileSizeLow);
    stamp.lastWrite = Joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
    stamp.changeTime = static_cast<std::uint64_t>(basic.ChangeTime.QuadPart);
    stamp.volume = info.dwVolumeSerialNumber;
    stamp.fileId = Joined(info.nFileIndexHigh, info.nFileIndexLow);
    return stamp;
}

std::optional<FileStamp> StampOfPath(const std::wstring& path) {
    FileHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
    // A path that cannot be opened, a missing one for instance, gives nullopt before any query is
    // made.
    if (!file) return std::nullopt;
    return StampOfOpenFile(file.get());
}

}  // namespace qs::net
