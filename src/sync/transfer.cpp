/*
 * Runs a Download on a detached helper thread while the calling thread keeps pumping its messages,
 * and turns a result or a retry into status-log lines. The two threads share one reference-counted
 * block: two events, a locked list of announced retry attempts, and the result. The helper's
 * onRetry only queues the attempt and signals, so the caller's own onRetry runs on the calling
 * thread. The caller waits until done is signalled, a WM_QUIT is queued or the deadline passes. In
 * the last two cases it sets the cancel flag and returns without waiting for the helper.
 */
#include "sync/transfer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "net/watchdog.h"
#include "util/handles.h"

namespace qs::sync {

DownloadResult DownloadBesideMessages(const std::wstring& url, const std::wstring& target, DownloadOptions options,
                                      std::shared_ptr<net::HttpClient> client, ULONGLONG abandonAfterMs) {
    // Held through shared_ptr by both threads, so it outlives an early return for as long as the
    // detached helper still runs.
    struct Shared {
        // done is manual-reset and stays signalled once set; retried is auto-reset, so each wake
        // clears it and a later push sets it again.
        KernelHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        KernelHandle retried{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
        std::mutex lock;
        std::vector<int> retries;  // attempts announced and not yet told on the calling thread
        DownloadResult result;
    };
    if (client) options.client = client.get();
    auto shared = std::make_shared<Shared>();
    // If either event could not be made, the download runs on this thread with no message handling
    // while it lasts.
    if (!shared->done || !shared->retried) return Download(url, target, options);
    // The caller's callback is taken out of options, so the helper only ever gets the queueing
    // lambda below.
    const std::function<void(int)> onRetry = std::move(options.onRetry);
    options.onRetry = [shared](int attempt) {
        {
            std::lock_guard<std::mutex> lock(shared->lock);
            shared->retries.push_back(attempt);
        }
        SetEvent(shared->retried.get());
    };
    // A flag is made when none is given so that leave can always stop the helper; the helper's
    // copy of options shares this same flag.
    if (!options.cancel) options.cancel = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> cancel = options.cancel;
    // url, target, options and client are copied into the lambda, so the helper needs nothing from
    // this frame; client keeps the HttpClient alive.
    std::thread helper([shared, url, target, options, client] {
        DownloadResult r;
        try {
            r = Download(url, target, options);
        } catch (...) {
            r = DownloadResult{};
            r.failure = DownloadFailure::FileError;
        }
        {
            std::lock_guard<std::mutex> lock(shared->lock);
            shared->result = r;
        }
        SetEvent(shared->done.get());
    });
    helper.detach();  // it owns what it uses; it ends right after signalling

    // The list is swapped out under the lock and the calls happen outside it, so a slow onRetry
    // never blocks the helper's next push.
    const auto tellRetries = [&] {
        std::vector<int> told;
        {
            std::lock_guard<std::mutex> lock(shared->lock);
            told.swap(shared->retries);
        }
        if (onRetry)
            for (int attempt : told) onRetry(attempt);
    };
    const auto leave = [&](DownloadFailure failure) {
        cancel->store(true);
        DownloadResult r;
        r.failure = failure;
        return r;
    };
    // 0 means no deadline; with abandonAfterMs 30,000 at tick 1,000, until is 31,000, and a pass
    // at tick 25,000 waits at most 6,000 ms.
    const ULONGLONG until = abandonAfterMs ? GetTickCount64() + abandonAfterMs : 0;
    const HANDLE handles[] = {shared->done.get(), shared->retried.get()};
    for (;;) {
        MSG quit;
        // PM_NOREMOVE leaves the quit queued for the caller's own message loop.
        if (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) {
            // The program is ending: nothing waits for the transfer (the quit stays queued).
            net::CancelTransfers();
            return leave(DownloadFailure::Cancelled);
        }
        DWORD timeout = INFINITE;
        if (until) {
            const ULONGLONG now = GetTickCount64();
            if (now >= until) return leave(DownloadFailure::NoAnswer);
            timeout = static_cast<DWORD>(until - now);
        }
        // Returns for done, for retried, for a message (also one already queued, through
        // MWMO_INPUTAVAILABLE), or on timeout; the last two fall through to ProcessMessages, and
        // the next pass checks the deadline.
        const DWORD r = MsgWaitForMultipleObjectsEx(2, handles, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (r == WAIT_OBJECT_0) {
            ProcessMessages();  // what the transfer posted (its bar's moves) comes before its result
            tellRetries();
            break;
        }
        if (r == WAIT_OBJECT_0 + 1) {
            tellRetries();
            continue;
        }
        ProcessMessages();
    }
    // Taken after done is set, so the helper's write is complete and seen here.
    std::lock_guard<std::mutex> lock(shared->lock);
    return shared->result;
}

std::wstring RetryLine(int attempt, const std::wstring& name) {
    return L"Повтор загрузки (" + std::to_wstring(attempt) + L"): " + name;
}

// Each failure kind maps to a fixed reason; HttpStatus and FileError add the server's status or
// the system error code.
std::wstring FailureReasonLine(const DownloadResult& result) {
    std::wstring why;
    switch (result.failure) {
        case DownloadFailure::HttpStatus:
            why = L"сервер ответил HTTP " + std::to_wstring(result.httpStatus);
            break;
        case DownloadFailure::NoAnswer: why = L"хост не отвечает"; break;
        case DownloadFailure::ConnectionBroken: why = L"соединение разорвано"; break;
        case DownloadFailure::WebPage: why = L"получена веб-страница вместо файла"; break;
        case DownloadFailure::Incomplete: why = L"файл получен не полностью"; break;
        case DownloadFailure::DiskFull: why = L"нет места на диске"; break;
        case DownloadFailure::AccessDenied: why = L"нет доступа к папке"; break;
        case DownloadFailure::NoFolder: why = L"нет папки для файла"; break;
        case DownloadFailure::TargetExists: why = L"файл с таким именем уже есть в папке"; break;
        case DownloadFailure::BadAddress: why = L"неверный адрес файла"; break;
        case DownloadFailure::Cancelled: why = L"загрузка прервана"; break;
        case DownloadFailure::FileError:
            why = L"ошибка записи файла (код " + std::to_wstring(result.systemError) + L")";
            break;
        case DownloadFailure::InvalidName: why = L"недопустимое имя файла"; break;
        case DownloadFailure::NotAsExpected: why = L"файл на сервере не совпадает с конфигом"; break;
        case DownloadFailure::TargetBusy: why = L"файл занят другой программой"; break;
        case DownloadFailure::RedirectLoop: why = L"сервер перенаправляет по кругу"; break;
        case DownloadFailure::TooLarge: why = L"файл больше допустимого размера"; break;
        case DownloadFailure::None: why = L"неизвестна"; break;
    }
    return L"Причина: " + why;
}

}  // namespace qs::sync
