#pragma once
// The program's only network operations: the connectivity test and the download of one URL
// into one new file.
#include <windows.h>

#include <optional>
#include <string>

namespace qs {

// True when the platform reports a network connection. No request is made.
bool IsOnline();
// Test seam: forces IsOnline's answer (nullopt restores the platform's answer).
void SetOnlineOverride(std::optional<bool> online);

// Downloads url into target, which must not exist and whose folder must exist. The body is
// written to a temporary file beside the target and renamed to it only when the whole body
// arrived with a 2xx status; otherwise nothing is left behind and the result is false. A file
// that appeared at the target meanwhile is never replaced (false).
// progressBar (optional) shows the bytes against the announced Content-Length. On the bar's own
// thread it is updated directly and pending window messages are processed between blocks; from
// another thread the updates are posted to the bar, so they run on the user-interface thread.
bool DownloadFile(const std::wstring& url, const std::wstring& target, HWND progressBar = nullptr);

// Processes pending window messages of the calling thread; a WM_QUIT seen here is posted again
// so that the main message loop still ends.
void ProcessMessages();

// Size of the blocks read from the connection.
constexpr DWORD kDownloadBlockSize = 1000000;

}  // namespace qs
