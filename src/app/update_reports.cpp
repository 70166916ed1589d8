#include "app/update_reports.h"

#include <algorithm>
#include <vector>

#include "app/update_swap.h"
#include "ui/main_window.h"

namespace qs {

namespace {

// Far from the main window's own timers (1, 5, 6) and the animation's.
constexpr UINT_PTR kAfterStartTimerId = 0x5150;
constexpr UINT kAfterStartTickMs = 200;
// After the proof, how long the old program's file is tried to be removed before the next start
// is left to do it.
constexpr ULONGLONG kFinishWithinMs = 60000;

struct AfterStart {
    MainWindow* main = nullptr;
    std::vector<std::wstring> lines;
    bool trial = false;
    DWORD proofMs = 0;
    ULONGLONG shownSince = 0;  // 0: not shown (yet, or any more)
    bool proved = false;
    ULONGLONG provedAt = 0;
    bool finished = false;
    bool busy = false;  // a tick is running (removing a file answers messages meanwhile)
};

AfterStart& State() {
    static AfterStart state;
    return state;
}

void CALLBACK OnTick(HWND window, UINT, UINT_PTR id, DWORD) {
    AfterStart& s = State();
    if (s.busy || !s.main) return;
    s.busy = true;
    // The welcome entry is written by the window's first tick; the lines follow it.
    if (!s.lines.empty() && !s.main->startTimer.enabled) {
        for (const auto& line : s.lines) s.main->Console(line);
        s.lines.clear();
    }
    if (s.trial && !s.proved) {
        const ULONGLONG now = GetTickCount64();
        if (!IsWindowVisible(window)) {
            s.shownSince = 0;
        } else if (s.shownSince == 0) {
            s.shownSince = now;
        } else if (now - s.shownSince >= s.proofMs) {
            s.proved = true;
            s.provedAt = now;
            // Not this swap's trial any more (judged already): nothing to finish.
            s.finished = !RecordProof();
        }
    }
    if (s.proved && !s.finished)
        s.finished = FinishAfterProof() || GetTickCount64() - s.provedAt >= kFinishWithinMs;
    const bool done = s.lines.empty() && (!s.trial || s.finished);
    s.busy = false;
    if (done) KillTimer(window, id);
}

}  // namespace

void ReportAtStart(const std::wstring& line) {
    // (A rollback at this start and the check after it name the same hold.)
    auto& lines = State().lines;
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
}

void WatchAfterStart(MainWindow& main, bool trial, DWORD proofMs) {
    AfterStart& s = State();
    s.main = &main;
    s.trial = trial;
    s.proofMs = proofMs;
    if (s.lines.empty() && !trial) return;
    SetTimer(main.Handle(), kAfterStartTimerId, kAfterStartTickMs, OnTick);
}

}  // namespace qs
