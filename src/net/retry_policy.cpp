/*
 * Decides whether to try again and how long to wait first, parses Retry-After values, and keeps a
 * process-wide table of host pauses. NextRetry updates the caller's RetryState at the end of each
 * attempt; HostPauses stores, under each lower-cased host name, the latest tick before which no
 * request should go.
 */
#include "net/retry_policy.h"

#include <wininet.h>

#include <cwctype>
#include <map>
#include <mutex>

#include "util/strings.h"

namespace qs::net {

bool IsTransientStatus(DWORD status) {
    switch (status) {
        case 408: case 429: case 500: case 502: case 503: case 504:
            return true;
        default:
            return false;
    }
}

ULONGLONG BackoffMs(int next, double jitter) {
    if (next < 2) next = 2;
    if (jitter < -1) jitter = -1;
    if (jitter > 1) jitter = 1;
    // The exponent stops at 10: next 2 gives 1000 ms, 3 gives 2000 and 4 gives 4000; jitter in
    // [-1, 1] moves that by up to 20%, so next 3 with jitter 0.5 gives 2200 ms.
    const double base = 1000.0 * static_cast<double>(1ull << (next - 2 < 10 ? next - 2 : 10));
    return static_cast<ULONGLONG>(base * (1.0 + 0.2 * jitter) + 0.5);
}

RetryStep NextRetry(RetryState& state, AttemptEnd end, bool progressed, std::optional<ULONGLONG> retryAfterMs,
                    double jitter) {
    if (progressed) {
        state.fruitless = 0;
        state.lostInARow = 0;
        return {true, 0};
    }
    if (++state.fruitless >= kMaxAttempts) return {false, 0};
    if (end == AttemptEnd::ConnectionLost) {
        ++state.lostInARow;
        // The first lost connection in a row retries at once; the second waits BackoffMs(2), 1 s,
        // and the third 2 s.
        return {true, state.lostInARow == 1 ? 0 : BackoffMs(state.lostInARow, jitter)};
    }
    state.lostInARow = 0;
    // The host's Retry-After counts only for a refused attempt; otherwise the wait grows with the
    // fruitless count, so the first such failure waits BackoffMs(2), 1 s.
    if (end == AttemptEnd::Refused && retryAfterMs) return {true, *retryAfterMs};
    return {true, BackoffMs(state.fruitless + 1, jitter)};
}

std::optional<ULONGLONG> ParseRetryAfter(const std::wstring& value, const SYSTEMTIME& nowUtc) {
    size_t first = value.find_first_not_of(L" \t"), last = value.find_last_not_of(L" \t");
    if (first == std::wstring::npos) return std::nullopt;
    const std::wstring text = value.substr(first, last - first + 1);
    bool digits = true;
    for (wchar_t c : text) digits = digits && c >= L'0' && c <= L'9';
    if (digits) {
        // More than six digits take the cap without calling stoull, so neither the parse nor the
        // multiplication can overflow.
        if (text.size() > 6) return kRetryAfterCapMs;
        const ULONGLONG ms = std::stoull(text) * 1000;
        return ms < kRetryAfterCapMs ? ms : kRetryAfterCapMs;
    }
    // An HTTP date has a time of day; the platform's parser takes almost anything else too.
    if (text.find(L':') == std::wstring::npos) return std::nullopt;
    SYSTEMTIME when{};
    if (!InternetTimeToSystemTimeW(text.c_str(), &when, 0) || when.wYear < 1970) return std::nullopt;
    FILETIME a{}, b{};
    if (!SystemTimeToFileTime(&when, &a) || !SystemTimeToFileTime(&nowUtc, &b)) return std::nullopt;
    const auto ticks = [](const FILETIME& f) {
        return static_cast<long long>((static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
    };
    // FILETIME counts 100 ns units, so dividing the difference by 10000 gives milliseconds; a date
    // already past gives 0.
    const long long ms = (ticks(a) - ticks(b)) / 10000;
    if (ms <= 0) return 0;
    return static_cast<ULONGLONG>(ms) < kRetryAfterCapMs ? static_cast<ULONGLONG>(ms) : kRetryAfterCapMs;
}

namespace {
std::mutex g_pauseLock;
std::map<std::wstring, ULONGLONG>& Pauses() {
    static std::map<std::wstring, ULONGLONG> pauses;
    return pauses;
}
}  // namespace

void HostPauses::PauseUntil(const std::wstring& host, ULONGLONG tick) {
    std::lock_guard<std::mutex> lock(g_pauseLock);
    ULONGLONG& until = Pauses()[AsciiLowerCase(host)];
    if (tick > until) until = tick;
}

ULONGLONG HostPauses::PausedUntil(const std::wstring& host) {
    std::lock_guard<std::mutex> lock(g_pauseLock);
    auto it = Pauses().find(AsciiLowerCase(host));
    return it == Pauses().end() ? 0 : it->second;
}

void HostPauses::ClearForTest() {
    std::lock_guard<std::mutex> lock(g_pauseLock);
    Pauses().clear();
}

}  // namespace qs::net
