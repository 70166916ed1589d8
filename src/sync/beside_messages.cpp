/*
 * Runs one piece of work on a detached thread while the calling thread keeps pumping its own
 * messages, and stops waiting early once a WM_QUIT is queued or abandon() turns true. The event,
 * the cancel flag and the work sit in one shared_ptr held by both threads, so whichever thread
 * finishes last frees them.
 */
#include "sync/beside_messages.h"

#include <windows.h>

#include <memory>
#include <thread>

#include "net/download.h"
#include "util/handles.h"

namespace qs::sync {

namespace {
// How long the closing program waits for work told to stop: it stops between two blocks.
constexpr DWORD kCancelWaitMs = 500;
// How often abandon() is asked while no message arrives.
constexpr DWORD kPollMs = 50;
}  // namespace

bool RunBesideMessages(std::function<void(const std::atomic<bool>& cancel)> work, const std::function<bool()>& abandon) {
    struct Shared {
        KernelHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        std::atomic<bool> cancel{false};
        std::function<void(const std::atomic<bool>&)> work;
    };
    auto shared = std::make_shared<Shared>();
    shared->work = std::move(work);
    // Without an event there is nothing to wait on, so the work runs right here, holding the
    // window, and counts as finished.
    if (!shared->done) {
        shared->work(shared->cancel);
        return true;
    }
    std::thread([shared] {
        try {
            shared->work(shared->cancel);
        } catch (...) {
        }
        SetEvent(shared->done.get());
    }).detach();
    HANDLE done = shared->done.get();
    for (;;) {
        MSG quit;
        // PM_NOREMOVE leaves the WM_QUIT in the queue, so the caller's own message loop still sees
        // it and ends.
        if (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) || (abandon && abandon())) {
            shared->cancel = true;
            WaitForSingleObject(done, kCancelWaitMs);
            return false;
        }
        const DWORD r = MsgWaitForMultipleObjectsEx(1, &done, kPollMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (r == WAIT_OBJECT_0) {
            ProcessMessages();
            return !(abandon && abandon());
        }
        ProcessMessages();
    }
}

}  // namespace qs::sync
