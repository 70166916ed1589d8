/*
 * Shows verify-remote's progress. Bytes, FileDone and Waiting update counters under one mutex and
 * call Draw, which redraws a single line using a carriage return and erase-to-end. Off a terminal,
 * FileDone and Waiting write one plain line each instead. Finish forces the bar to full and ends
 * its line.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>

namespace qs::publish {

Progress::Progress(const Output& output, size_t files, std::uint64_t bytes)
    : output_(output), files_(files), totalBytes_(bytes) {}

// Bytes are shown only on a terminal, so off one they are not even counted. New bytes clear the
// waiting note, since a retry has begun to deliver.
void Progress::Bytes(long long delta) {
    if (output_.quiet || !output_.terminal) return;
    std::lock_guard<std::mutex> hold(lock_);
    receivedBytes_ += delta;
    if (delta > 0) waiting_.clear();
    Draw(false);
}

void Progress::FileDone(const std::string& name, bool matches) {
    if (output_.quiet) return;
    std::lock_guard<std::mutex> hold(lock_);
    ++done_;
    if (output_.terminal) {
        Draw(true);
    } else {
        output_.err << "[" << done_ << "/" << files_ << "] " << name << ": " << (matches ? "ok" : "DIFFERS") << "\n";
    }
}

void Progress::Waiting(const std::string& name, int waitMs) {
    if (output_.quiet) return;
    std::lock_guard<std::mutex> hold(lock_);
    char text[64];
    std::snprintf(text, sizeof(text), "waiting %.0f s to retry ", waitMs / 1000.0);
    waiting_ = text + name;
    if (output_.terminal)
        Draw(true);
    else
        output_.err << name << ": no answer or a broken transfer; " << text << "\n";
}

// Sets the counters to their totals, so the last line reads full even when files failed or
// differed.
void Progress::Finish() {
    if (output_.quiet || !output_.terminal) return;
    std::lock_guard<std::mutex> hold(lock_);
    done_ = files_;
    receivedBytes_ = static_cast<long long>(totalBytes_);
    waiting_.clear();
    lastPermille_ = -1;
    Draw(true);
    output_.err << "\n";
    output_.err.flush();
}

void Progress::Draw(bool force) {
    const auto now = std::chrono::steady_clock::now();
    // The share is by bytes when a total is known and by files otherwise; once every file is done
    // it is 1 whatever the bytes say.
    const double share = done_ >= files_ ? 1.0
                         : totalBytes_ ? static_cast<double>(receivedBytes_) / static_cast<double>(totalBytes_)
                                       : static_cast<double>(done_) / static_cast<double>(files_);
    const int permille = static_cast<int>(std::max(0.0, std::min(1.0, share)) * 1000);
    // Unforced redraws need both a changed tenth of a percent and 100 ms since the last one, so a
    // stream of small pieces does not flood the terminal.
    if (!force && (permille == lastPermille_ || now - lastDraw_ < std::chrono::milliseconds(100))) return;
    lastPermille_ = permille;
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    // The rate waits for 0.2 s of data so the first pieces give no wild estimate. Time left
    // appears only with a rate and bytes still missing, e.g. 60 MiB missing at 2 MiB/s shows "30 s
    // left".
    const double rate = seconds > 0.2 ? static_cast<double>(receivedBytes_) / seconds : 0.0;
    char left[32] = "";
    if (rate > 0 && receivedBytes_ < static_cast<long long>(totalBytes_))
        std::snprintf(left, sizeof(left), ", %.0f s left",
                      static_cast<double>(totalBytes_ - static_cast<std::uint64_t>(std::max(0LL, receivedBytes_))) / rate);
    constexpr int kWidth = 30;
    // With 30 columns, 500 per mille fills 15 with "#".
    const int filled = permille * kWidth / 1000;
    char line[200];
    std::snprintf(line, sizeof(line), "\r[%s%s] %3d%%  %zu/%zu files  %.1f/%.1f MiB  %.1f MiB/s%s  %s\x1b[K",
                  std::string(static_cast<size_t>(filled), '#').c_str(),
                  std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), permille / 10, done_, files_,
                  static_cast<double>(receivedBytes_) / 1048576.0, static_cast<double>(totalBytes_) / 1048576.0,
                  rate / 1048576.0, left, waiting_.c_str());
    output_.err << line;
    output_.err.flush();
}

}  // namespace qs::publish
