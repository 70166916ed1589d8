#pragma once
// SHA-256 of a body as it is written, computed on a thread of its own so that hashing runs
// beside the transfer instead of after each read: the reader hands over a copy of each block and
// goes on receiving. Digest() waits until every block handed over is hashed.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "util/crypto.h"

namespace qs::net {

class BodyHasher {
public:
    BodyHasher();
    ~BodyHasher();
    BodyHasher(const BodyHasher&) = delete;
    BodyHasher& operator=(const BodyHasher&) = delete;

    void Add(const char* bytes, size_t size);
    // The hash of everything added since the last Restart (nullopt when it could not be
    // computed); the hash then starts over.
    std::optional<crypto::Digest> Digest();
    // Forgets what was added (the body starts over).
    void Restart();

private:
    void Run();
    void WaitIdle(std::unique_lock<std::mutex>& lock);

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::string> blocks_;
    static constexpr size_t kMostQueued = 16 << 20;
    size_t queued_ = 0;  // bytes in blocks_
    bool busy_ = false;  // the thread is hashing a block taken from blocks_
    bool stop_ = false;
    crypto::Sha256 hash_;  // used by the thread while busy_, by callers only while idle
    std::thread thread_;
};

}  // namespace qs::net
