#include "sync/transfer.h"

#include <atomic>
#include <memory>
#include <thread>

#include "net/watchdog.h"
#include "util/handles.h"

namespace qs::sync {

namespace {
constexpr DWORD kCancelWaitMs = 3000;
}  // namespace

DownloadResult DownloadBesideMessages(const std::wstring& url, const std::wstring& target, DownloadOptions options) {
    struct Shared {
        KernelHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        DownloadResult result;
    };
    auto shared = std::make_shared<Shared>();
    if (!shared->done) return Download(url, target, options);
    std::thread helper([shared, url, target, options] {
        DownloadResult r;
        try {
            r = Download(url, target, options);
        } catch (...) {
            r = DownloadResult{};
            r.failure = DownloadFailure::FileError;
        }
        shared->result = r;
        SetEvent(shared->done.get());
    });
    helper.detach();  // it owns what it uses; it ends right after signalling
    HANDLE done = shared->done.get();
    for (;;) {
        MSG quit;
        if (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) {
            // The program is ending: the transfer is cancelled and waited for a little without
            // handling messages (the quit stays queued); a call the platform cannot interrupt is
            // left to its own timeout, on a thread that owns what it uses.
            net::CancelTransfers();
            if (WaitForSingleObject(done, kCancelWaitMs) != WAIT_OBJECT_0) {
                DownloadResult cancelled;
                cancelled.failure = DownloadFailure::Cancelled;
                return cancelled;
            }
            break;
        }
        DWORD r = MsgWaitForMultipleObjectsEx(1, &done, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (r == WAIT_OBJECT_0) {
            ProcessMessages();  // what the transfer posted (its retry lines) comes before its result
            break;
        }
        ProcessMessages();
    }
    return shared->result;
}

std::wstring RetryLine(int attempt, int attempts, const std::wstring& name) {
    return L"Повтор загрузки (" + std::to_wstring(attempt) + L" из " + std::to_wstring(attempts) + L"): " + name;
}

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
        case DownloadFailure::None: why = L"неизвестна"; break;
    }
    return L"Причина: " + why;
}

}  // namespace qs::sync
