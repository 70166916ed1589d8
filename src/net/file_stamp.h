#pragma once
// What identifies one state of a file's bytes without reading them. The last-write time alone
// can be put back after a rewrite in place; the change time moves with every write and every
// change of the file's times or attributes, and the volume and file id tell another file put in
// its place. No platform header: the hash cache's text form is shared with the publisher tool.
#include <cstdint>

namespace qs::net {

struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t lastWrite = 0;   // the file system's last-write time, in its own units
    std::uint64_t changeTime = 0;  // the file system's change time (of the bytes or the metadata)
    std::uint32_t volume = 0;      // the serial number of the file's volume
    std::uint64_t fileId = 0;      // the file's index on that volume
    bool operator==(const FileStamp& other) const = default;
};

}  // namespace qs::net
