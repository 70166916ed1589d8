#pragma once
// Progress on the program's taskbar entry: the share of a synchronisation run's files that are
// finished, the error state after a run with failures (until the next check), the indeterminate
// state while the Forge installer or the extra settings tool downloads, and one flash of the
// entry when a run ends while the window is not in front.
#include <windows.h>

#include <memory>

namespace qs {

enum class TaskbarState { None, Indeterminate, Normal, Error };

// The calls made on the taskbar entry (ITaskbarList3 and FlashWindowEx in the program). Each
// answers whether the system took it.
class TaskbarProgress {
public:
    virtual ~TaskbarProgress() = default;
    virtual bool SetState(TaskbarState state) = 0;
    virtual bool SetValue(unsigned long long done, unsigned long long total) = 0;
    virtual bool FlashOnce() = 0;
};

// The system's taskbar entry of the given window, through ITaskbarList3. Without a taskbar (no
// shell, or one without the interface) the calls do nothing and answer false.
std::unique_ptr<TaskbarProgress> MakeSystemTaskbarProgress(HWND entry);

// What the runs and downloads show on the taskbar; the main window tells it what happens.
class TaskbarReport {
public:
    explicit TaskbarReport(std::unique_ptr<TaskbarProgress> taskbar) : taskbar_(std::move(taskbar)) {}

    // A compatibility check starts: an error state kept from the last run goes.
    void CheckStarted();
    // A synchronisation run of this many files starts.
    void RunStarted(size_t files);
    // One file of the run is finished, downloaded or failed.
    void FileFinished(bool downloaded);
    // The run is over: the error state stays when a file failed, otherwise the entry is cleared.
    // A window that is not in front has its taskbar entry flashed once.
    void RunEnded(bool windowInFront);
    // A download of unknown length (the Forge installer, the extra settings tool) starts and ends;
    // afterwards the entry shows again what it showed before.
    void FetchStarted();
    void FetchEnded();
    // FetchStarted now, FetchEnded when it goes (also when the download raised an error).
    class Fetch {
    public:
        explicit Fetch(TaskbarReport& report) : report_(report) { report_.FetchStarted(); }
        ~Fetch() { report_.FetchEnded(); }
        Fetch(const Fetch&) = delete;
        Fetch& operator=(const Fetch&) = delete;

    private:
        TaskbarReport& report_;
    };

    bool ErrorShown() const { return errorKept_; }

private:
    void ShowRunValue();
    std::unique_ptr<TaskbarProgress> taskbar_;
    bool running_ = false;
    bool errorKept_ = false;
    int fetching_ = 0;
    size_t files_ = 0;
    size_t finished_ = 0;
    size_t failed_ = 0;
};

}  // namespace qs
