#pragma once
// When a failed transfer is tried again, and after how long; the pause that a host asks of
// every request sent to it.
#include <windows.h>

#include <optional>
#include <string>

namespace qs::net {

// Attempts in a row that brought nothing new, per file: one and at most three more. (An attempt
// that moved the body forward before it broke is not counted, and starts the count again.)
constexpr int kMaxAttempts = 4;
// A host's Retry-After is honoured up to this long.
constexpr ULONGLONG kRetryAfterCapMs = 60000;

// HTTP statuses worth asking again: 408, 429, 500, 502, 503, 504.
bool IsTransientStatus(DWORD status);

// The wait before attempt `next` (2, 3 or 4): 1 s, 2 s, 4 s, each moved by `jitter` in [-1, 1]
// times 20 %.
ULONGLONG BackoffMs(int next, double jitter);

// How a failed attempt ended, as far as the wait before the next one goes.
enum class AttemptEnd {
    Refused,         // an error status (a Retry-After it gave is the wait)
    Silent,          // no connection, no answer in time, a body that stalled
    ConnectionLost,  // reset or closed by the line: before the answer's headers or in its body
};

// What the attempts of one download have met so far.
struct RetryState {
    int fruitless = 0;   // attempts since the body last moved on that brought nothing new (the budget)
    int lostInARow = 0;  // connections lost one after another without anything new
};

struct RetryStep {
    bool again = false;  // false: the budget is spent, the download fails
    ULONGLONG waitMs = 0;
};

// The step after a failed attempt. One that moved the body beyond the furthest any attempt had
// reached is resumed at once and starts the budget again. Otherwise it counts against it; a lost
// connection is asked again at once the first time (the line broke, the host did not refuse) and
// waits the backoff only when connections keep being lost; a refusal waits its Retry-After, else
// the backoff, as silence does.
RetryStep NextRetry(RetryState& state, AttemptEnd end, bool progressed, std::optional<ULONGLONG> retryAfterMs,
                    double jitter);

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
