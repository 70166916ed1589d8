#pragma once
// The transfers' own watchdog: the platform's timeouts are not honoured everywhere, so a request
// whose host stops answering is ended here, by closing its handle from the watchdog's thread
// (the blocked call then returns with an error). It also ends every transfer at once when the
// program cancels them (on exit).
#include <windows.h>
#include <wininet.h>

namespace qs::net {

// Limits of one attempt: connecting and waiting for the answer, and the longest silence while the
// body arrives.
struct TransferLimits {
    ULONGLONG answerMs = 15000;
    ULONGLONG silenceMs = 20000;
};
TransferLimits CurrentLimits();
// Test seam: shorter limits (a default-constructed value restores the real ones).
void SetTransferLimitsForTest(const TransferLimits& limits);

// One request under watch from construction to destruction. The owner must not close the
// handle itself: Close() does, unless the watchdog already has.
class WatchedRequest {
public:
    // hardEnd: a tick after which the request is ended whatever it does (0: none).
    WatchedRequest(HINTERNET request, ULONGLONG firstLimitMs, ULONGLONG hardEnd);
    WatchedRequest(const WatchedRequest&) = delete;
    WatchedRequest& operator=(const WatchedRequest&) = delete;
    ~WatchedRequest();

    HINTERNET Handle() const { return request_; }
    // Bytes arrived (or the answer came): the next limit counts from now.
    void Renew(ULONGLONG limitMs);
    // True once the watchdog has ended the request.
    bool Ended() const;

    struct Entry;

private:
    Entry* entry_;
    HINTERNET request_;
};

// Ends every watched request now and makes every wait of the transfers end early, until
// ResumeTransfers (tests) is called. Called when the program is ending.
void CancelTransfers();
void ResumeTransfers();
bool TransfersCancelled();
// Sleeps ms unless the transfers are cancelled meanwhile; false when cancelled.
bool WaitUnlessCancelled(ULONGLONG ms);

}  // namespace qs::net
