#pragma once
// Turbo mode: the dispatcher's choice of entries and workers, and the five long-lived worker
// threads that fetch the entries handed to them, each over a connection it keeps to the host. A
// worker never touches a window object: it posts its effects to the main window's handle
// (WM_QS_WORKER_RETRY lines, WM_QS_WORKER_RESULT, then WM_QS_WORKER_ENDED as the last act of
// each entry), after the updates of its progress bar. Posted messages keep their order, so all
// of an entry's effects are applied before its worker is free again. The window hands out the
// next entries when it handles an end message (with the end messages queued behind it), not
// at its dispatcher's next tick.
#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "net/download.h"
#include "net/host_pool.h"
#include "sync/manifest.h"

namespace qs {

constexpr int kTurboWorkerCount = 5;

// wParam: worker number; lParam: WorkerResult* owned by the message.
constexpr UINT WM_QS_WORKER_RESULT = WM_APP + 0x130;
// wParam: worker number.
constexpr UINT WM_QS_WORKER_ENDED = WM_APP + 0x131;
// wParam: worker number; lParam: WorkerRetry* owned by the message.
constexpr UINT WM_QS_WORKER_RETRY = WM_APP + 0x132;

struct WorkerResult {
    std::wstring name;
    SYSTEMTIME time{};      // when the download ended (the log line's time stamp)
    bool downloaded = false;
    // For the log line: where a file from a mirror came from, or every host a failed one was
    // sought on (empty with one host).
    std::wstring hostNote;
    bool measured = false;  // the size could be measured
    long long sizeKb = 0;
    DownloadResult download;
};

struct WorkerRetry {
    std::wstring name;
    SYSTEMTIME time{};
    int attempt = 0;
    std::wstring line;  // when not empty: the line to write instead of the retry line
};

// One dispatcher hand-out: worker number (1-5) gets entry number (1-based) of the list.
struct WorkerAssignment {
    int worker;
    int entry;
};

// The hand-outs of one dispatcher tick: free workers in number order, entries from pendingCount
// downwards; pendingCount is lowered by one per hand-out.
std::vector<WorkerAssignment> DispatchTick(int& pendingCount, const std::array<bool, kTurboWorkerCount>& busy);
// The hand-outs when the end messages of the workers in `ended` (in the order their messages
// came) are handled in one burst: every one of them is free first, then the free workers take
// entries as in DispatchTick. `busy` is updated: the ended workers freed, the ones handed an
// entry busy again.
std::vector<WorkerAssignment> DispatchAfterEnds(int& pendingCount, std::array<bool, kTurboWorkerCount>& busy,
                                                const std::vector<int>& ended);
// The run is over when nothing is pending and no worker is busy.
bool DispatchFinished(int pendingCount, const std::array<bool, kTurboWorkerCount>& busy);

// An entry handed to a worker.
struct TurboJob {
    int worker = 0;
    int entry = 0;  // 1-based
    std::wstring url, target, name;
    sync::FileExpectation expected;  // what the body must be
    bool replace = false;            // a differing file lies at the target
    // The run's hosts: the file is fetched from them (folder + name below each base URL) instead
    // of from url.
    std::shared_ptr<net::HostPool> hosts;
    std::wstring folder;
};

// A worker thread that lives from its first entry until its owner goes; it takes one entry at a
// time. The thread holds no pointer to its owner: an owner that goes while an entry is under way
// leaves the thread to finish that entry (its posts to a gone window are dropped) and end.
class TurboWorker {
public:
    // The window that receives the results and the worker's progress bar. Throws when no thread
    // can be started.
    TurboWorker(HWND notify, HWND progressBar);
    TurboWorker(const TurboWorker&) = delete;
    TurboWorker& operator=(const TurboWorker&) = delete;
    ~TurboWorker();

    // Hands the worker its next entry; it must have posted WM_QS_WORKER_ENDED for the last one.
    void Assign(const TurboJob& job);

private:
    struct Shared;
    static void Run(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
};

}  // namespace qs
