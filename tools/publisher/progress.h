#pragma once
// verify-remote's progress on standard error: a bar redrawn in place on a terminal (share, files,
// MiB, rate and time left, and a word while a host is waited for), one plain line per finished
// file otherwise, nothing with --quiet. Safe to call from several threads.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "tool.h"

namespace qs::publish {

class Progress {
public:
    Progress(const Output& output, size_t files, std::uint64_t bytes);
    void Bytes(long long delta);  // received (negative: taken back after a failed attempt)
    void FileDone(const std::string& name, bool matches);
    void Waiting(const std::string& name, int waitMs);  // a pause before another attempt
    void Finish();  // draws the bar full and ends its line, whatever the result

private:
    void Draw(bool force);  // with lock_ held
    const Output& output_;
    std::mutex lock_;
    size_t files_, done_ = 0;
    std::uint64_t totalBytes_;
    long long receivedBytes_ = 0;
    int lastPermille_ = -1;
    std::string waiting_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace qs::publish
