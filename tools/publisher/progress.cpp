#include "progress.h"

#include <algorithm>
#include <cstdio>

namespace qs::publish {

Progress::Progress(const Output& output, size_t files, std::uint64_t bytes)
    : output_(output), files_(files), totalBytes_(bytes) {}

void Progress::Bytes(long long delta) {
    if (output_.quiet || !output_.terminal) return;
    std::lock_guard<std::mutex> hold(lock_);
    receivedBytes_ += delta;
    Draw();
}

void Progress::FileDone(const std::string& name, bool matches) {
    if (output_.quiet) return;
    std::lock_guard<std::mutex> hold(lock_);
    ++done_;
    if (output_.terminal) {
        lastPermille_ = -1;
        Draw();
    } else {
        output_.err << "[" << done_ << "/" << files_ << "] " << name << ": " << (matches ? "ok" : "DIFFERS") << "\n";
    }
}

void Progress::Finish() {
    if (output_.quiet || !output_.terminal) return;
    std::lock_guard<std::mutex> hold(lock_);
    output_.err << "\n";
    output_.err.flush();
}

void Progress::Draw() {
    const double share = totalBytes_ ? static_cast<double>(receivedBytes_) / static_cast<double>(totalBytes_)
                                     : (files_ ? static_cast<double>(done_) / static_cast<double>(files_) : 1.0);
    const int permille = static_cast<int>(std::max(0.0, std::min(1.0, share)) * 1000);
    if (permille == lastPermille_) return;
    lastPermille_ = permille;
    constexpr int kWidth = 30;
    const int filled = permille * kWidth / 1000;
    char line[160];
    std::snprintf(line, sizeof(line), "\r[%s%s] %3d%%  %zu/%zu files  %.1f/%.1f MB ",
                  std::string(static_cast<size_t>(filled), '#').c_str(),
                  std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), permille / 10, done_, files_,
                  static_cast<double>(receivedBytes_) / 1048576.0, static_cast<double>(totalBytes_) / 1048576.0);
    output_.err << line;
    output_.err.flush();
}

}  // namespace qs::publish
