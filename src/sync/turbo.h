#pragma once
// Turbo mode: the dispatcher's choice of entries and workers, and the worker thread that fetches
// one entry. A worker never touches a window object: it posts its effects to the main window's
// handle (WM_QS_WORKER_RESULT, then WM_QS_WORKER_ENDED as its last act), after the updates of its
// progress bar (DownloadForBar). Posted messages keep their order, so all of a worker's effects
// are applied before its slot is freed.
#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace qs {

constexpr int kTurboWorkerCount = 5;

// wParam: worker number; lParam: WorkerResult* owned by the message.
constexpr UINT WM_QS_WORKER_RESULT = WM_APP + 0x130;
// wParam: worker number.
constexpr UINT WM_QS_WORKER_ENDED = WM_APP + 0x131;

struct WorkerResult {
    std::wstring name;
    SYSTEMTIME time{};      // when the download ended (the log line's time stamp)
    bool downloaded = false;
    bool measured = false;  // the size could be measured
    long long sizeKb = 0;
};

// One dispatcher hand-out: worker number (1-5) gets entry number (1-based) of the list.
struct WorkerAssignment {
    int worker;
    int entry;
};

// The hand-outs of one dispatcher tick: free workers in number order, entries from pendingCount
// downwards; pendingCount is lowered by one per hand-out.
std::vector<WorkerAssignment> DispatchTick(int& pendingCount, const std::array<bool, kTurboWorkerCount>& busy);
// The run is over when nothing is pending and no worker is busy.
bool DispatchFinished(int pendingCount, const std::array<bool, kTurboWorkerCount>& busy);

// A worker thread for one entry; worker numbers run from 1 to 5.
class TurboWorker {
public:
    // The worker number, the entry (1-based) with its address, target and name, the window that
    // receives the results and the worker's progress bar. The thread starts with Start.
    TurboWorker(int worker, int entry, std::wstring url, std::wstring target, std::wstring name, HWND notify,
                HWND progressBar);
    TurboWorker(const TurboWorker&) = delete;
    TurboWorker& operator=(const TurboWorker&) = delete;
    // Lets a running thread finish on its own (it owns everything it uses).
    ~TurboWorker();

    void Start();
    // Waits for the thread's end.
    void Finish();

    const int worker;
    const int entry;
    const std::wstring url;
    const std::wstring target;

private:
    struct Job {
        int worker;
        std::wstring url, target, name;
        HWND notify, bar;
    };
    static void Execute(Job job);
    Job job_;
    std::thread thread_;
};


}  // namespace qs
