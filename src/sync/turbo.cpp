/*
 * Schedules pending entries over kTurboWorkerCount workers and runs each worker's downloads on a
 * thread of its own. The dispatch functions work on a pending count and one busy flag per worker,
 * numbered from 1; entries are handed out from the highest pending number down, and the run is
 * finished when none is pending and none is busy. Each TurboWorker owns a detached thread that
 * waits on a one-job slot filled by Assign and ends once stop is set. The thread reports to the
 * notify window by posted messages whose lParam carries a heap object the receiver takes over.
 * Each job ends with WM_QS_WORKER_ENDED, worker number in wParam.
 */
#include "sync/turbo.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "net/http_client.h"
#include "sync/multi_host_fetch.h"
#include "sync/names.h"
#include "sync/run.h"
#include "util/all_in_one.h"

namespace qs {

// Busy flags are only read here. With pendingCount 3, worker 1 free, 2 busy and 3 free: worker 1
// gets 3, worker 3 gets 2, and 1 stays pending unless a later worker is free.
std::vector<WorkerAssignment> DispatchTick(int& pendingCount, const std::array<bool, kTurboWorkerCount>& busy) {
    std::vector<WorkerAssignment> out;
    for (int worker = 1; worker <= kTurboWorkerCount && pendingCount > 0; ++worker) {
        if (busy[static_cast<size_t>(worker - 1)]) continue;
        out.push_back({worker, pendingCount});
        --pendingCount;
    }
    return out;
}

// Numbers outside 1..kTurboWorkerCount in ended are ignored; the workers just assigned are marked
// busy, so the next tick cannot hand them a second entry.
std::vector<WorkerAssignment> DispatchAfterEnds(int& pendingCount, std::array<bool, kTurboWorkerCount>& busy,
                                                const std::vector<int>& ended) {
    for (int worker : ended)
        if (worker >= 1 && worker <= kTurboWorkerCount) busy[static_cast<size_t>(worker - 1)] = false;
    std::vector<WorkerAssignment> out = DispatchTick(pendingCount, busy);
    for (const WorkerAssignment& a : out) busy[static_cast<size_t>(a.worker - 1)] = true;
    return out;
}

bool DispatchFinished(int pendingCount, const std::array<bool, kTurboWorkerCount>& busy) {
    if (pendingCount > 0) return false;
    for (bool b : busy)
        if (b) return false;
    return true;
}

namespace {

// Posts until the message is queued or the window is gone (a full queue empties meanwhile).
bool PostSurely(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A failed post (a full queue) is retried every 10 ms, and is given up only when the window no
    // longer exists.
    while (!PostMessageW(window, msg, wParam, lParam)) {
        if (!IsWindow(window)) return false;
        Sleep(10);
    }
    return true;
}

template <typename T>
void PostOwned(HWND window, UINT msg, int worker, std::unique_ptr<T> item) {
    // The receiver owns the object only once it is queued; when the post fails, unique_ptr frees
    // it here.
    if (PostSurely(window, msg, static_cast<WPARAM>(worker), reinterpret_cast<LPARAM>(item.get()))) item.release();
}

}  // namespace

// Shared by the TurboWorker and its thread, so destroying the worker frees nothing the thread
// still uses. job is a one-slot mailbox: a second Assign before the thread takes the first
// replaces it.
struct TurboWorker::Shared {
    HWND notify;
    HWND bar;
    std::mutex lock;
    std::condition_variable wake;
    std::optional<TurboJob> job;
    bool stop = false;
};

TurboWorker::TurboWorker(HWND notify, HWND progressBar) : shared_(std::make_shared<Shared>()) {
    shared_->notify = notify;
    shared_->bar = progressBar;
    // Run is static and gets its own copy of shared_, so the thread keeps no pointer to this
    // object.
    std::thread(&TurboWorker::Run, shared_).detach();
}

// Nothing is joined: an idle thread returns at once, a running one after its current job. A job
// assigned but not yet taken is still run once, since the wait ends on the job before stop is
// checked.
TurboWorker::~TurboWorker() {
    {
        std::lock_guard<std::mutex> lock(shared_->lock);
        shared_->stop = true;
    }
    shared_->wake.notify_all();
}

void TurboWorker::Assign(const TurboJob& job) {
    {
        std::lock_guard<std::mutex> lock(shared_->lock);
        shared_->job = job;
    }
    shared_->wake.notify_all();
}

void TurboWorker::Run(std::shared_ptr<Shared> shared) {
    // Lives as long as the thread and is lent to each job's DownloadOptions.
    net::HttpClient client;  // kept across this worker's entries
    for (;;) {
        TurboJob job;
        {
            std::unique_lock<std::mutex> lock(shared->lock);
            shared->wake.wait(lock, [&] { return shared->stop || shared->job.has_value(); });
            if (!shared->job) return;  // stopped while idle
            job = std::move(*shared->job);
            shared->job.reset();
        }
        auto result = std::make_unique<WorkerResult>();
        result->name = job.name;
        bool reported = true;
        try {
            // Only plain file names are ever written; anything else fails like a refused download.
            result->download.failure = DownloadFailure::InvalidName;
            if (sync::IsPlainFileName(job.name)) {
                DownloadOptions options;
                options.progressBar = shared->bar;
                options.client = &client;
                options.expected = job.expected;
                options.replaceExisting = job.replace;
                const HWND notify = shared->notify;
                const std::wstring name = job.name;
                const int worker = job.worker;
                // Everything is captured by value, so the post works from whatever thread Download
                // calls it on.
                options.onRetry = [notify, name, worker](int attempt) {
                    auto retry = std::make_unique<WorkerRetry>();
                    retry->name = name;
                    GetLocalTime(&retry->time);
                    retry->attempt = attempt;
                    PostOwned(notify, WM_QS_WORKER_RETRY, worker, std::move(retry));
                };
                // With hosts, each move to another host posts a WorkerRetry carrying a ready line
                // instead of an attempt number; the lambda's reference to job holds because
                // FetchFromHosts returns within this pass.
                if (job.hosts) {
                    const sync::HostFetch fetch = sync::FetchFromHosts(
                        *job.hosts, job.folder, job.name, job.target, options,
                        [](const std::wstring& url, const std::wstring& target, const DownloadOptions& o) {
                            return Download(url, target, o);
                        },
                        [] { return static_cast<net::Tick>(GetTickCount64()); },
                        [&job, notify, worker](std::size_t host, const DownloadResult& failed) {
                            auto note = std::make_unique<WorkerRetry>();
                            note->name = job.name;
                            GetLocalTime(&note->time);
                            note->line = sync::MovedOnLine(*job.hosts, host, job.name, failed);
                            PostOwned(notify, WM_QS_WORKER_RETRY, worker, std::move(note));
                        });
                    result->download = fetch.download;
                    result->hostNote = fetch.servedBy ? sync::MirrorNote(*job.hosts, fetch)
                                                      : sync::HostsTriedNote(*job.hosts, fetch);
                } else {
                    result->download = Download(job.url, job.target, options);
                }
                result->downloaded = result->download.ok;
            }
            GetLocalTime(&result->time);
            // The size is measured only after a success; an exception from FileSizeOf just leaves
            // measured false and the result is still posted.
            if (result->downloaded) {
                try {
                    result->sizeKb = sync::KbRounded(FileSizeOf(job.target));
                    result->measured = true;
                } catch (...) {
                }
            }
        } catch (...) {
            reported = false;  // the download ended in an error: no line, nothing counted
        }
        if (reported) PostOwned(shared->notify, WM_QS_WORKER_RESULT, job.worker, std::move(result));
        // Posted even when no result was, so the dispatcher frees the worker; it is queued after
        // the result, so the result is handled first.
        PostSurely(shared->notify, WM_QS_WORKER_ENDED, static_cast<WPARAM>(job.worker), 0);
        std::lock_guard<std::mutex> lock(shared->lock);
        // Checked only after a job; a stop while idle ends the thread at the wait.
        if (shared->stop) return;
    }
}

}  // namespace qs
