#pragma once
// When a failed transfer is tried again, and after how long; the pause that a host asks of
// every request sent to it.
#include <windows.h>

#include <optional>
#include <string>

namespace qs::net {

// Attempts that brought nothing new, per file: one and at most three more. (An attempt that
// moved the body forward before it broke is not counted.)
constexpr int kMaxAttempts = 4;
// A host's Retry-After is honoured up to this long.
constexpr ULONGLONG kRetryAfterCapMs = 60000;

// HTTP statuses worth asking again: 408, 429, 500, 502, 503, 504.
bool IsTransientStatus(DWORD status);

// The wait before attempt `next` (2, 3 or 4): 1 s, 2 s, 4 s, each moved by `jitter` in [-1, 1]
// times 20 %.
ULONGLONG BackoffMs(int next, double jitter);

// A Retry-After value: delay seconds, or an HTTP date (then the time from `nowUtc` to it); capped
// at kRetryAfterCapMs; nullopt for a value that is neither.
std::optional<ULONGLONG> ParseRetryAfter(const std::wstring& value, const SYSTEMTIME& nowUtc);

// Pauses of hosts that answered 429 or 503 with a Retry-After: every request to such a host
// waits until its pause has passed. Shared by every transfer of the process.
class HostPauses {
public:
    static void PauseUntil(const std::wstring& host, ULONGLONG tick);
    // The tick until which host is paused (0 when it is not).
    static ULONGLONG PausedUntil(const std::wstring& host);
    static void ClearForTest();
};

}  // namespace qs::net
