/*
 * Streams each file once through SHA-256 and records its size, first four bytes and last
 * net::kZipTailBytes bytes along the way, so no second read is needed. HashFiles runs HashFile
 * over a list on up to four threads that take indices from a shared atomic counter and write to
 * their own slots. The first failure is kept and rethrown only after every thread has joined.
 */
#include "hashing.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "files.h"
#include "net/content_rules.h"
#include "tool.h"

namespace qs::publish {

// Reads in 1 MiB pieces. The hash, the byte count, the head and the tail are all updated from the
// same piece.
FileHash HashFile(const std::string& path) {
    files::Reader reader;
    std::string error;
    if (!reader.Open(path, error)) throw Failure(path + ": cannot be read (" + error + ")");
    std::vector<char> buffer(1 << 20);
    crypto::Sha256 hash;
    FileHash result;
    for (;;) {
        const long long n = reader.Read(buffer.data(), buffer.size(), error);
        if (n < 0) throw Failure(path + ": read failed (" + error + ")");
        if (n == 0) break;
        hash.Update(buffer.data(), static_cast<size_t>(n));
        result.bytes += static_cast<std::uint64_t>(n);
        // The head fills across pieces until it holds 4 bytes. A 2-byte file gives a 2-byte head.
        if (result.head.size() < 4) result.head.append(buffer.data(), std::min<size_t>(4 - result.head.size(), static_cast<size_t>(n)));
        // The tail: the last kZipTailBytes bytes seen so far.
        const size_t keep = static_cast<size_t>(net::kZipTailBytes);
        // A piece of at least keep bytes replaces the tail with its own last keep bytes. A shorter
        // piece is appended, and the front is trimmed so only the newest keep bytes stay. For
        // example, a final piece of n < keep bytes leaves the last keep − n bytes of the earlier
        // data followed by the n new ones.
        if (static_cast<size_t>(n) >= keep) {
            result.tail.assign(buffer.data() + n - static_cast<long long>(keep), keep);
        } else {
            result.tail.append(buffer.data(), static_cast<size_t>(n));
            if (result.tail.size() > keep) result.tail.erase(0, result.tail.size() - keep);
        }
    }
    const std::optional<crypto::Digest> digest = hash.Finish();
    // Finish reports failure as an empty optional, and that is turned into a Failure naming the
    // file.
    if (!digest) throw Failure(path + ": its SHA-256 could not be computed");
    result.sha256 = *digest;
    return result;
}

std::vector<FileHash> HashFiles(const std::vector<std::string>& paths) {
    // Sized in advance so each index has its own slot. Threads write to different elements and
    // need no lock.
    std::vector<FileHash> results(paths.size());
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&] {
        // Each next++ hands out a distinct index, so every path is hashed exactly once. A thread
        // stops when the counter passes the end.
        for (size_t i = next++; i < paths.size(); i = next++) {
            try {
                results[i] = HashFile(paths[i]);
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureLock);
                // Only the first exception is kept, and later ones are dropped. The other files
                // are still hashed before the rethrow.
                if (!failure) failure = std::current_exception();
            }
        }
    };
    // hardware_concurrency may return 0, so it is raised to at least 1. With no paths this gives 0
    // threads, and the call below finds nothing to do. With one path only the calling thread
    // works.
    const size_t threads = std::min<size_t>({paths.size(), 4, std::max(1u, std::thread::hardware_concurrency())});
    std::vector<std::thread> workers;
    for (size_t t = 1; t < threads; ++t) workers.emplace_back(work);
    // The calling thread counts as one of the workers.
    work();
    for (std::thread& worker : workers) worker.join();
    if (failure) std::rethrow_exception(failure);
    return results;
}

}  // namespace qs::publish
