#pragma once
// Small pieces of the synchronisation run that need no window.
#include <cstdint>
#include <string>

#include "sync/manifest.h"  // KbRounded

namespace qs::sync {

// An elapsed time written like a time of day in the user's long time format; whole days are
// dropped, milliseconds are cut.
std::wstring ElapsedText(std::uint64_t elapsedMs);

// The run's final report: the closing header, the elapsed time and the volume, as one entry.
std::wstring RunReport(const std::wstring& elapsed, int obtained, size_t listed, int obtainedKb);

}  // namespace qs::sync
