#include "net/body_reader.h"

#include <wininet.h>

#include <atomic>

namespace qs::net {

namespace {
std::atomic<ULONGLONG> g_stallWindowMs{StallRule{}.windowMs};
std::atomic<DWORD> g_stallMinBytes{StallRule{}.minBytes};
}  // namespace

StallRule CurrentStallRule() { return StallRule{g_stallWindowMs.load(), g_stallMinBytes.load()}; }

void SetStallRuleForTest(const StallRule& rule) {
    g_stallWindowMs = rule.windowMs;
    g_stallMinBytes = rule.minBytes;
}

BodyEnd ReadBody(BodySource& source, char* buffer, DWORD bufferSize, const BodyReadHooks& hooks, const StallRule& rule) {
    ULONGLONG windowStart = hooks.now();
    ULONGLONG windowBytes = 0;
    DWORD large = kFirstLargeRead;  // the size of the next large read, after the line's pace
    bool largeReads = true;
    // The last large read came full and in time: the line keeps up, so the next one is made
    // without asking first what is there.
    bool keepsFull = false;
    for (;;) {
        if (hooks.cancelled()) return BodyEnd::Cancelled;
        DWORD ask = large < bufferSize ? large : bufferSize;
        bool largeRead = true;
        if (!keepsFull) {
            DWORD available = 0;
            if (!source.Available(available)) return hooks.cancelled() ? BodyEnd::Cancelled : BodyEnd::SourceFailed;
            if (hooks.cancelled()) return BodyEnd::Cancelled;
            // Nothing there yet: one byte is asked for, which returns as soon as it arrives (or
            // the body ends); what arrives with it is there for the next step.
            const DWORD there = available == 0 ? 1 : available < bufferSize ? available : bufferSize;
            largeRead = largeReads && available >= kMuchAvailable && ask > there;
            if (!largeRead) ask = there;
        }
        const ULONGLONG started = hooks.now();
        DWORD n = 0;
        if (!source.Read(buffer, ask, n)) return hooks.cancelled() ? BodyEnd::Cancelled : BodyEnd::SourceFailed;
        keepsFull = false;
        if (largeRead) {
            const ULONGLONG took = hooks.now() - started;
            if (took > kLargeReadGiveUpMs) {
                largeReads = false;  // the line slowed down: only what is there from now on
            } else {
                if (n == ask && took < kLargeReadTargetMs / 2 && large < bufferSize)
                    large *= 2;
                else if (took > kLargeReadTargetMs && large > kFirstLargeRead)
                    large /= 2;
                keepsFull = n == ask && took <= kLargeReadTargetMs;
            }
        }
        if (n == 0) return BodyEnd::Complete;
        if (!hooks.store(buffer, n)) return BodyEnd::StoreFailed;
        windowBytes += n;
        const ULONGLONG now = hooks.now();
        if (now - windowStart >= rule.windowMs) {
            if (windowBytes < rule.minBytes) return BodyEnd::Stalled;
            windowStart = now;
            windowBytes = 0;
        }
    }
}

bool RequestBodySource::Available(DWORD& available) {
    available = 0;
    if (InternetQueryDataAvailable(request_, &available, 0, 0)) return true;
    error_ = GetLastError();
    return false;
}

bool RequestBodySource::Read(char* buffer, DWORD size, DWORD& read) {
    read = 0;
    if (InternetReadFile(request_, buffer, size, &read)) return true;
    error_ = GetLastError();
    return false;
}

}  // namespace qs::net
