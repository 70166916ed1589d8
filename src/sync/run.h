#pragma once
// Small pieces of the synchronisation run that need no window.
#include <cstdint>
#include <string>

namespace qs::sync {

// Kilobytes of a file: bytes / 1024 rounded to the nearest whole number, halves to the even
// neighbour (512 -> 0, 1536 -> 2, 2560 -> 2).
long long KbRounded(std::int64_t bytes);

// An elapsed time written like a time of day in the user's long time format; whole days are
// dropped, milliseconds are cut.
std::wstring ElapsedText(std::uint64_t elapsedMs);

// The run's final report: the closing header, the elapsed time and the volume, as one entry.
std::wstring RunReport(const std::wstring& elapsed, int obtained, size_t listed, int obtainedKb);

}  // namespace qs::sync
