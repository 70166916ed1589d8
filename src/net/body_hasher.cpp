/*
 * Hashes blocks on a worker thread fed through a queue that one mutex and one condition variable
 * guard. Add queues copies and Run hashes them one at a time outside the lock. Digest and Restart
 * wait until the queue is empty and no block is in hand before they touch the hash.
 */
#include "net/body_hasher.h"

namespace qs::net {

BodyHasher::BodyHasher() : thread_(&BodyHasher::Run, this) {}

BodyHasher::~BodyHasher() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        stop_ = true;
        // Queued blocks are dropped rather than hashed so that destruction does not wait for them.
        blocks_.clear();
        queued_ = 0;
    }
    changed_.notify_all();
    thread_.join();
}

void BodyHasher::Add(const char* bytes, size_t size) {
    {
        std::unique_lock<std::mutex> lock(lock_);
        // A hash that falls behind holds the reader back rather than the whole body in memory.
        changed_.wait(lock, [&] { return queued_ < kMostQueued; });
        blocks_.emplace_back(bytes, size);
        queued_ += size;
    }
    changed_.notify_all();
}

void BodyHasher::WaitIdle(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [&] { return blocks_.empty() && !busy_; });
}

std::optional<crypto::Digest> BodyHasher::Digest() {
    std::unique_lock<std::mutex> lock(lock_);
    WaitIdle(lock);
    return hash_.Finish();
}

void BodyHasher::Restart() {
    std::unique_lock<std::mutex> lock(lock_);
    blocks_.clear();
    queued_ = 0;
    changed_.notify_all();
    WaitIdle(lock);
    hash_.Reset();
}

void BodyHasher::Run() {
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
        changed_.wait(lock, [&] { return stop_ || !blocks_.empty(); });
        if (stop_) return;
        std::string block = std::move(blocks_.front());
        blocks_.pop_front();
        queued_ -= block.size();
        busy_ = true;
        // The lock is released while hashing so that Add can keep queueing. busy_ tells WaitIdle
        // that a block already taken from the queue is not yet hashed.
        lock.unlock();
        hash_.Update(block.data(), block.size());
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace qs::net
