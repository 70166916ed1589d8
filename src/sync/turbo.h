#pragma once
// Turbo mode: the dispatcher's choice of entries and workers, and the worker thread that fetches
// one entry. A worker never touches a window object: it posts its effects to the main window's
// handle (WM_QS_FLOW_RESULT, then WM_QS_FLOW_ENDED as its last act), after the updates of its
// progress bar (DownloadForBar). Posted messages keep their order, so all of a worker's effects
// are applied before its slot is freed.
#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace qs {

constexpr int kFlowCount = 5;

// wParam: worker number; lParam: FlowResult* owned by the message.
constexpr UINT WM_QS_FLOW_RESULT = WM_APP + 0x130;
// wParam: worker number.
constexpr UINT WM_QS_FLOW_ENDED = WM_APP + 0x131;

struct FlowResult {
    std::wstring name;
    SYSTEMTIME time{};      // when the download ended (the log line's time stamp)
    bool downloaded = false;
    bool measured = false;  // the size could be measured
    long long sizeKb = 0;
};

// One dispatcher hand-out: worker number (1-5) gets entry number (1-based) of the list.
struct FlowAssignment {
    int worker;
    int entry;
};

// The hand-outs of one dispatcher tick: free workers in number order, entries from pendingCount
// downwards; pendingCount is lowered by one per hand-out.
std::vector<FlowAssignment> DispatchTick(int& pendingCount, const std::array<bool, kFlowCount>& busy);
// The run is over when nothing is pending and no worker is busy.
bool DispatchFinished(int pendingCount, const std::array<bool, kFlowCount>& busy);

// A worker thread for one entry (TFlow1 .. TFlow5 are this class with worker numbers 1 to 5).
class TFlow {
public:
    // Create(Numberr, FromInet, SaveTo) with the worker number, the entry's name, the window that
    // receives the results and the worker's progress bar. The thread starts with Start.
    TFlow(int worker, int Numberr, std::wstring FromInet, std::wstring SaveTo, std::wstring name, HWND notify,
          HWND progressBar);
    TFlow(const TFlow&) = delete;
    TFlow& operator=(const TFlow&) = delete;
    // Lets a running thread finish on its own (it owns everything it uses).
    ~TFlow();

    void Start();
    // Waits for the thread's end.
    void Finish();

    const int FWorker;
    const int FNumber;
    const std::wstring FFromInet;
    const std::wstring FSaveTo;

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

using TFlow1 = TFlow;
using TFlow2 = TFlow;
using TFlow3 = TFlow;
using TFlow4 = TFlow;
using TFlow5 = TFlow;

}  // namespace qs
