#include "sync/turbo.h"

#include <memory>

#include "net/download.h"
#include "sync/names.h"
#include "sync/run.h"
#include "sync/transfer.h"
#include "util/all_in_one.h"

namespace qs {

std::vector<WorkerAssignment> DispatchTick(int& pendingCount, const std::array<bool, kTurboWorkerCount>& busy) {
    std::vector<WorkerAssignment> out;
    for (int worker = 1; worker <= kTurboWorkerCount && pendingCount > 0; ++worker) {
        if (busy[static_cast<size_t>(worker - 1)]) continue;
        out.push_back({worker, pendingCount});
        --pendingCount;
    }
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
    while (!PostMessageW(window, msg, wParam, lParam)) {
        if (!IsWindow(window)) return false;
        Sleep(10);
    }
    return true;
}

}  // namespace

TurboWorker::TurboWorker(int worker, int entry, std::wstring url, std::wstring target, std::wstring name, HWND notify,
                         HWND progressBar)
    : worker(worker),
      entry(entry),
      url(std::move(url)),
      target(std::move(target)),
      job_{worker, this->url, this->target, std::move(name), notify, progressBar} {}

TurboWorker::~TurboWorker() {
    if (thread_.joinable()) thread_.detach();
}

void TurboWorker::Start() { thread_ = std::thread(&TurboWorker::Execute, job_); }

void TurboWorker::Finish() {
    if (thread_.joinable()) thread_.join();
}

void TurboWorker::Execute(Job job) {
    auto result = std::make_unique<WorkerResult>();
    result->name = job.name;
    bool reported = true;
    try {
        // Only plain file names are ever written; anything else fails like a refused download.
        result->downloaded = sync::IsPlainFileName(job.name) && sync::DownloadForBar(job.url, job.target, job.bar);
        GetLocalTime(&result->time);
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
    if (reported && PostSurely(job.notify, WM_QS_WORKER_RESULT, static_cast<WPARAM>(job.worker),
                               reinterpret_cast<LPARAM>(result.get())))
        result.release();
    PostSurely(job.notify, WM_QS_WORKER_ENDED, static_cast<WPARAM>(job.worker), 0);
}

}  // namespace qs
