/*
 * Reads only the first four bytes and the last kZipTailBytes of a file and hands them, with its
 * size, to CheckContent. A path is opened for reading while other processes may still read and
 * write it. A file that cannot be opened, sized or read in full at its tail counts as Foreign.
 */
#include "net/content_check.h"

#include <windows.h>

#include "util/handles.h"

namespace qs::net {

ContentVerdict CheckFileContent(ContentRule rule, const std::wstring& path) {
    if (rule == ContentRule::Any) return ContentVerdict::Whole;
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr));
    if (!file) return ContentVerdict::Foreign;
    return CheckFileContent(rule, file.get());
}

ContentVerdict CheckFileContent(ContentRule rule, void* file) {
    if (rule == ContentRule::Any) return ContentVerdict::Whole;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) return ContentVerdict::Foreign;
    const std::uint64_t total = static_cast<std::uint64_t>(size.QuadPart);
    auto readAt = [&](std::uint64_t offset, size_t count) {
        std::string bytes(count, '\0');
        LARGE_INTEGER pos{};
        pos.QuadPart = static_cast<LONGLONG>(offset);
        DWORD got = 0;
        if (!SetFilePointerEx(file, pos, nullptr, FILE_BEGIN) ||
            !ReadFile(file, bytes.data(), static_cast<DWORD>(count), &got, nullptr))
            got = 0;
        bytes.resize(got);
        return bytes;
    };
    // A file shorter than kZipTailBytes is read whole as its tail, starting at offset 0.
    const std::string head = readAt(0, static_cast<size_t>(total < 4 ? total : 4));
    const size_t tailSize = static_cast<size_t>(total < kZipTailBytes ? total : kZipTailBytes);
    const std::string tail = readAt(total - tailSize, tailSize);
    // A short head is left for CheckContent to judge, but a tail read that came back short makes
    // the file Foreign.
    if (tail.size() != tailSize) return ContentVerdict::Foreign;
    return CheckContent(rule, head, tail, total);
}

}  // namespace qs::net
