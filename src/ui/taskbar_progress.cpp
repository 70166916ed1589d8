/*
 * Shows run progress on the window's taskbar entry through ITaskbarList3, which
 * SystemTaskbarProgress creates on first use and keeps. TaskbarReport counts the run's finished
 * and failed files and how many fetches are open. While any fetch is open the entry stays
 * indeterminate, and run progress is only counted. When the last fetch ends, the entry shows the
 * run value, the kept error or nothing. An error kept after a run with failures lasts until the
 * next check or run starts.
 */
#include "ui/taskbar_progress.h"

#include <shobjidl.h>

namespace qs {

namespace {

TBPFLAG FlagOf(TaskbarState state) {
    switch (state) {
        case TaskbarState::Indeterminate: return TBPF_INDETERMINATE;
        case TaskbarState::Normal: return TBPF_NORMAL;
        case TaskbarState::Error: return TBPF_ERROR;
        case TaskbarState::None: break;
    }
    // None, and any value outside the switch, maps to no progress.
    return TBPF_NOPROGRESS;
}

class SystemTaskbarProgress : public TaskbarProgress {
public:
    explicit SystemTaskbarProgress(HWND entry) : entry_(entry) {}
    ~SystemTaskbarProgress() override {
        if (list_) list_->Release();
        // Uninitialises only when this object's own initialisation succeeded, keeping COM's calls
        // balanced.
        if (comStarted_) CoUninitialize();
    }
    SystemTaskbarProgress(const SystemTaskbarProgress&) = delete;
    SystemTaskbarProgress& operator=(const SystemTaskbarProgress&) = delete;

    bool SetState(TaskbarState state) override {
        ITaskbarList3* list = List();
        return list && SUCCEEDED(list->SetProgressState(entry_, FlagOf(state)));
    }
    bool SetValue(unsigned long long done, unsigned long long total) override {
        ITaskbarList3* list = List();
        return list && SUCCEEDED(list->SetProgressValue(entry_, done, total));
    }
    bool FlashOnce() override {
        FLASHWINFO flash{sizeof(flash), entry_, FLASHW_TRAY, 1, 0};
        FlashWindowEx(&flash);  // answers the state before the flash, not whether it flashed
        return IsWindow(entry_) != FALSE;
    }

private:
    // Made when first needed (on the user-interface thread, whose apartment it joins).
    ITaskbarList3* List() {
        // Creation is tried once; after a failure list_ stays null, and every later call answers
        // false.
        if (tried_) return list_;
        tried_ = true;
        comStarted_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
        void* object = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &object)) &&
            object) {
            list_ = static_cast<ITaskbarList3*>(object);
            // HrInit must succeed before the list is used; otherwise the object is dropped.
            if (FAILED(list_->HrInit())) {
                list_->Release();
                list_ = nullptr;
            }
        }
        return list_;
    }

    HWND entry_;
    ITaskbarList3* list_ = nullptr;
    bool tried_ = false;
    bool comStarted_ = false;
};

}  // namespace

std::unique_ptr<TaskbarProgress> MakeSystemTaskbarProgress(HWND entry) {
    return std::make_unique<SystemTaskbarProgress>(entry);
}

void TaskbarReport::CheckStarted() {
    if (!errorKept_) return;
    errorKept_ = false;
    // The entry is cleared only when neither a run nor a fetch is showing on it.
    if (!running_ && fetching_ == 0) taskbar_->SetState(TaskbarState::None);
}

void TaskbarReport::RunStarted(size_t files) {
    running_ = true;
    errorKept_ = false;
    files_ = files;
    finished_ = 0;
    failed_ = 0;
    if (fetching_ == 0) ShowRunValue();
}

void TaskbarReport::FileFinished(bool downloaded) {
    if (!running_) return;
    // Capped so the value never passes the total: with 3 files, a fourth report still shows 3 of
    // 3.
    if (finished_ < files_) ++finished_;
    if (!downloaded) ++failed_;
    // During a fetch only the counts change; FetchEnded shows them.
    if (fetching_ == 0) taskbar_->SetValue(finished_, files_);
}

void TaskbarReport::RunEnded(bool windowInFront) {
    if (!running_) return;
    running_ = false;
    errorKept_ = failed_ > 0;
    if (fetching_ == 0) taskbar_->SetState(errorKept_ ? TaskbarState::Error : TaskbarState::None);
    if (!windowInFront) taskbar_->FlashOnce();
}

void TaskbarReport::FetchStarted() {
    // Post-increment: only the first of nested fetches switches to indeterminate.
    if (fetching_++ == 0) taskbar_->SetState(TaskbarState::Indeterminate);
}

void TaskbarReport::FetchEnded() {
    // An unmatched end at zero is ignored, and only the last open fetch restores the entry.
    if (fetching_ == 0 || --fetching_ > 0) return;
    if (running_) {
        ShowRunValue();
    } else if (errorKept_) {
        // The kept error is shown on a full bar.
        taskbar_->SetValue(files_, files_);
        taskbar_->SetState(TaskbarState::Error);
    } else {
        taskbar_->SetState(TaskbarState::None);
    }
}

void TaskbarReport::ShowRunValue() {
    taskbar_->SetState(TaskbarState::Normal);
    taskbar_->SetValue(finished_, files_);
}

}  // namespace qs
