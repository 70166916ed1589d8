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
    for (;;) {
        if (hooks.cancelled()) return BodyEnd::Cancelled;
        DWORD available = 0;
        if (!source.Available(available)) return hooks.cancelled() ? BodyEnd::Cancelled : BodyEnd::SourceFailed;
        if (hooks.cancelled()) return BodyEnd::Cancelled;
        // Nothing there yet: one byte is asked for, which returns as soon as it arrives (or the
        // body ends); what arrives with it is there for the next step.
        const DWORD ask = available == 0 ? 1 : available < bufferSize ? available : bufferSize;
        DWORD n = 0;
        if (!source.Read(buffer, ask, n)) return hooks.cancelled() ? BodyEnd::Cancelled : BodyEnd::SourceFailed;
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
