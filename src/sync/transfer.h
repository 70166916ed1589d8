#pragma once
// Downloads whose progress is shown on a bar that the user-interface thread owns, without
// loading that thread with every piece received: the download reports each piece (a few
// kilobytes) to a relay on the downloading thread, and the relay posts the bar's updates at a
// steady pace, the last of them before the download returns.
#include <windows.h>

#include <string>

namespace qs::sync {

// How often, at most, a relay moves the bar while a download runs.
constexpr ULONGLONG kBarUpdateIntervalMs = 100;

// DownloadFile of url into target on the calling thread, progress on bar (owned by another
// thread). Every update of the bar is posted before this returns.
bool DownloadForBar(const std::wstring& url, const std::wstring& target, HWND bar);

// DownloadForBar on a helper thread, while the calling thread (the bar's) keeps handling its
// window messages; returns the download's result. A download that ends in an error is false.
bool DownloadBesideMessages(const std::wstring& url, const std::wstring& target, HWND bar);

}  // namespace qs::sync
