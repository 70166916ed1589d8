#pragma once
// The transfers' own watchdog, beside the timeouts set on each request: a request whose host
// stops answering, or whose download's time is up, is closed from the watchdog's thread, which
// ends a blocked call where the platform allows it (Windows does; Wine 8 does not, there the
// request's own receive timeout ends it). It also closes every request at once when the program
// cancels the transfers (on exit), and ends their waits between attempts.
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

// Ends every watched request (from the watchdog's thread, soon) and makes every wait and every
// read step of the transfers end early, until ResumeTransfers (tests) is called. Called when the
// program is ending; it returns at once.
void CancelTransfers();
void ResumeTransfers();
bool TransfersCancelled();
// Sleeps ms unless the transfers are cancelled meanwhile; false when cancelled.
bool WaitUnlessCancelled(ULONGLONG ms);

// Marks one download as running for as long as it lives (a download's first and last act).
class TransferInProgress {
public:
    TransferInProgress();
    ~TransferInProgress();
    TransferInProgress(const TransferInProgress&) = delete;
    TransferInProgress& operator=(const TransferInProgress&) = delete;
};
// How many downloads are running in this process.
int TransfersInProgress();
// Waits at most ms for every running download to end; true when none is left.
bool WaitForTransfersToEnd(ULONGLONG ms);

}  // namespace qs::net
