#pragma once
// The SHA-256 of files in place, remembered with the stamp they had when they were read (size,
// last-write and change times, volume and file id), so that a check where nothing changed reads
// no file's bytes. No platform header: the text form is plain data, and the file that holds it is
// written elsewhere.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "net/file_stamp.h"
#include "util/crypto.h"

namespace qs::sync {

// A remembered hash holds only while every part of the file's stamp is unchanged.
using FileStamp = net::FileStamp;

class HashCache {
public:
    // The hash remembered for path, when the file still bears this stamp.
    std::optional<crypto::Digest> Lookup(const std::wstring& path, const FileStamp& stamp) const;
    void Remember(const std::wstring& path, const FileStamp& stamp, const crypto::Digest& digest);
    size_t Size() const { return entries_.size(); }
    // Takes every entry of other (its entries win).
    void Merge(const HashCache& other);

    // The cache's file: a first line naming the format, then one line per file,
    // "<size> <last-write> <change> <volume> <file id> <sha256 hex> <path in UTF-8>", each ending
    // in LF. A file of an earlier format (without change time and ids) is read as empty.
    std::string Serialize() const;
    // What Serialize wrote; anything else (a missing, cut, corrupt or foreign file) gives an
    // empty cache, which is simply built again.
    static HashCache Parse(std::string_view text);

private:
    struct Entry {
        std::wstring path;  // as first remembered
        FileStamp stamp;
        crypto::Digest digest{};
    };
    // Keyed by the path folded to lower case: the file system compares names without case.
    std::unordered_map<std::wstring, Entry> entries_;
};

}  // namespace qs::sync
