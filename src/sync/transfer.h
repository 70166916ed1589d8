#pragma once
// Downloads run beside the window's messages, and how their outcome is told in the status log.
#include <windows.h>

#include <string>

#include "net/download.h"

namespace qs::sync {

// Download on a helper thread while the calling thread (the bar's) keeps handling its window
// messages; returns the download's result. A program that ends meanwhile cancels the transfer.
DownloadResult DownloadBesideMessages(const std::wstring& url, const std::wstring& target, DownloadOptions options);

// "Повтор загрузки (2 из 4): <name>", the line written before a further attempt.
std::wstring RetryLine(int attempt, int attempts, const std::wstring& name);
// "Причина: ...", the line that follows a failure line and says why it failed.
std::wstring FailureReasonLine(const DownloadResult& result);

}  // namespace qs::sync
