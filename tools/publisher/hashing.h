#pragma once
// Sizes and SHA-256 of files on disk.
#include <cstdint>
#include <string>
#include <vector>

#include "util/crypto.h"

namespace qs::publish {

struct FileHash {
    std::uint64_t bytes = 0;
    crypto::Digest sha256{};
    std::string head;  // the first 4 bytes (fewer in a shorter file)
    std::string tail;  // the last bytes, as many as the content rules look at
};

// Throws Failure naming the file when it cannot be read.
FileHash HashFile(const std::string& path);

// The hashes of many files, in the order given, read by a few threads at once.
std::vector<FileHash> HashFiles(const std::vector<std::string>& paths);

}  // namespace qs::publish
