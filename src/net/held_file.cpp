#include "net/held_file.h"

#include <memory>
#include <optional>

#include "util/crypto.h"

namespace qs::net {

HeldFile::HeldFile(const std::wstring& path) : path_(path) {
    file_.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file_) openError_ = GetLastError();
}

bool HeldFile::Matches(const FileExpectation& expected) const {
    if (!file_ || expected.invalid) return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_.get(), &size) || size.QuadPart < 0) return false;
    const auto bytes = static_cast<std::uint64_t>(size.QuadPart);
    if (expected.bytes && *expected.bytes != bytes) return false;
    if (!expected.sha256) return true;
    // Read through an offset of its own, so that the handle's position is of no concern.
    constexpr DWORD kBlock = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[kBlock]);
    crypto::Sha256 hash;
    std::uint64_t read = 0;
    while (read < bytes) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(read);
        at.OffsetHigh = static_cast<DWORD>(read >> 32);
        DWORD n = 0;
        if (!ReadFile(file_.get(), buffer.get(), kBlock, &n, &at) || n == 0) return false;
        hash.Update(buffer.get(), n);
        read += n;
    }
    // The size cannot change while the file is held; more bytes than it gave are no file of that size.
    if (read != bytes) return false;
    const std::optional<crypto::Digest> digest = hash.Finish();
    return digest && *digest == *expected.sha256;
}

}  // namespace qs::net
