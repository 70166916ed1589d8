#pragma once
// Downloads run beside the window's messages, and how their outcome is told in the status log.
#include <windows.h>

#include <memory>
#include <string>

#include "net/download.h"

namespace qs::net {
class HttpClient;
}

namespace qs::sync {

// Download on a helper thread while the calling thread keeps handling its window messages;
// returns the download's result. Its onRetry is called on the calling thread. The helper uses
// `client` (kept alive by it) when one is given.
// It returns early, leaving the helper to end on its own (it owns what it uses and stores
// nothing from then on):
// - when the program is ending (a WM_QUIT is queued): every transfer is cancelled and the
//   result is Cancelled at once;
// - after abandonAfterMs (0: never): the result is NoAnswer.
DownloadResult DownloadBesideMessages(const std::wstring& url, const std::wstring& target, DownloadOptions options,
                                      std::shared_ptr<net::HttpClient> client = nullptr, ULONGLONG abandonAfterMs = 0);

// "Повтор загрузки (2): <name>", the line written before a further attempt.
std::wstring RetryLine(int attempt, const std::wstring& name);
// "Причина: ...", the line that follows a failure line and says why it failed.
std::wstring FailureReasonLine(const DownloadResult& result);

}  // namespace qs::sync
