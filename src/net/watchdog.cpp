/*
 * Closes WinINet requests from a background thread when their deadline passes or when transfers
 * are cancelled, and counts running downloads. Each WatchedRequest registers a heap Entry in a
 * list guarded by g_lock. Renew moves the entry's deadline, the thread's sweep closes overdue
 * requests and marks them ended, and the destructor unlinks the entry and closes the handle only
 * if the sweep has not. A manual-reset event carries cancellation to the thread and to every wait.
 */
#include "net/watchdog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace qs::net {

// The sweep that closes the handle sets ended under g_lock, which tells the destructor not to
// close it again.
struct WatchedRequest::Entry {
    HINTERNET request;
    ULONGLONG deadline;
    ULONGLONG hardEnd;
    bool ended = false;
};

namespace {

constexpr DWORD kPollMs = 100;

std::mutex g_lock;
std::atomic<ULONGLONG> g_answerMs{15000}, g_silenceMs{20000};

std::list<WatchedRequest::Entry*>& Entries() {
    static std::list<WatchedRequest::Entry*> entries;
    return entries;
}

HANDLE CancelEvent() {
    static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// A hardEnd of 0 means none; otherwise it caps the deadline: now 1000, limit 15000 and hardEnd
// 10000 give 10000.
ULONGLONG Deadline(ULONGLONG limitMs, ULONGLONG hardEnd) {
    const ULONGLONG d = GetTickCount64() + limitMs;
    return hardEnd && hardEnd < d ? hardEnd : d;
}

// Ends the requests whose time is up; called with g_lock held.
void Sweep(bool all) {
    const ULONGLONG now = GetTickCount64();
    for (auto* e : Entries()) {
        if (e->ended || (!all && now < e->deadline)) continue;
        e->ended = true;
        InternetCloseHandle(e->request);
    }
}

void EnsureWatchdog() {
    static const bool started = [] {
        std::thread([] {
            for (;;) {
                // The event is manual-reset, so once it is set every wait returns at once and each
                // round sweeps every entry; the extra sleep keeps the loop from spinning while
                // cancelled.
                const bool cancelled = WaitForSingleObject(CancelEvent(), kPollMs) == WAIT_OBJECT_0;
                {
                    std::lock_guard<std::mutex> lock(g_lock);
                    Sweep(cancelled);
                }
                if (cancelled) Sleep(kPollMs);
            }
        }).detach();
        return true;
    }();
    (void)started;
}

}  // namespace

TransferLimits CurrentLimits() { return TransferLimits{g_answerMs.load(), g_silenceMs.load()}; }

void SetTransferLimitsForTest(const TransferLimits& limits) {
    g_answerMs = limits.answerMs;
    g_silenceMs = limits.silenceMs;
}

WatchedRequest::WatchedRequest(HINTERNET request, ULONGLONG firstLimitMs, ULONGLONG hardEnd)
    : entry_(new Entry{request, Deadline(firstLimitMs, hardEnd), hardEnd}), request_(request) {
    EnsureWatchdog();
    std::lock_guard<std::mutex> lock(g_lock);
    Entries().push_back(entry_);
    // A request made after cancellation is closed before the constructor returns.
    if (TransfersCancelled()) Sweep(true);
}

WatchedRequest::~WatchedRequest() {
    bool ended;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // The entry is unlinked under the lock first, so the sweep can no longer reach it once it
        // is freed.
        Entries().remove(entry_);
        ended = entry_->ended;
    }
    if (!ended) InternetCloseHandle(request_);
    delete entry_;
}

void WatchedRequest::Renew(ULONGLONG limitMs) {
    std::lock_guard<std::mutex> lock(g_lock);
    entry_->deadline = Deadline(limitMs, entry_->hardEnd);
}

bool WatchedRequest::Ended() const {
    std::lock_guard<std::mutex> lock(g_lock);
    return entry_->ended;
}

void CancelTransfers() {
    // The watchdog's thread closes the requests: a close can wait for a call that the network
    // holds, and the thread that cancels (the one that is ending the program) must not.
    EnsureWatchdog();
    SetEvent(CancelEvent());
}

void ResumeTransfers() { ResetEvent(CancelEvent()); }

bool TransfersCancelled() { return WaitForSingleObject(CancelEvent(), 0) == WAIT_OBJECT_0; }

namespace {
std::mutex g_activeLock;
std::condition_variable g_activeChanged;
int g_active = 0;
}  // namespace

TransferInProgress::TransferInProgress() {
    std::lock_guard<std::mutex> lock(g_activeLock);
    ++g_active;
}

TransferInProgress::~TransferInProgress() {
    {
        std::lock_guard<std::mutex> lock(g_activeLock);
        --g_active;
    }
    g_activeChanged.notify_all();
}

int TransfersInProgress() {
    std::lock_guard<std::mutex> lock(g_activeLock);
    return g_active;
}

bool WaitForTransfersToEnd(ULONGLONG ms) {
    std::unique_lock<std::mutex> lock(g_activeLock);
    return g_activeChanged.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_active == 0; });
}

bool WaitUnlessCancelled(ULONGLONG ms) {
    // The wait is capped below INFINITE: a larger ms would otherwise wrap when cast to DWORD, or
    // wait forever.
    return WaitForSingleObject(CancelEvent(), static_cast<DWORD>(ms > 0xFFFFFFF0ull ? 0xFFFFFFF0ull : ms)) != WAIT_OBJECT_0;
}

}  // namespace qs::net
