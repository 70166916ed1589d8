#pragma once
// The program's only network operations: the connectivity test and the download of one URL
// into one new file.
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/content_check.h"
#include "net/file_expectation.h"
#include "net/file_stamp.h"

namespace qs {

namespace net {
class HttpClient;
}

// True when the platform reports a network connection. No request is made.
bool IsOnline();
// Test seam: forces IsOnline's answer (nullopt restores the platform's answer).
void SetOnlineOverride(std::optional<bool> online);

// Why a download did not store its file.
enum class DownloadFailure {
    None,
    NoFolder,          // the target's folder does not exist
    TargetExists,      // a file is (or appeared) at the target
    BadAddress,        // not an http or https address
    HttpStatus,        // the host answered with an error status (httpStatus)
    NoAnswer,          // no connection, or the host stopped answering
    ConnectionBroken,  // the connection broke during the transfer
    WebPage,           // content of another kind than the file (a web or error page)
    Incomplete,        // the body ended before the whole file had arrived
    DiskFull,
    AccessDenied,      // the folder or file may not be written
    FileError,         // another error of the local file (systemError)
    Cancelled,         // the program is ending, or the download was abandoned
    InvalidName,       // the name may not be written to the disk (no download was made)
    NotAsExpected,     // the body's size or SHA-256 is not what the manifest gives, also when fetched again
    TargetBusy,        // the file to replace is held open by another program
    RedirectLoop,      // the host redirected more than kMaxRedirects times
    TooLarge,          // the body is larger than the download allows (maxBodyBytes) or than the host announced
};

struct DownloadResult {
    bool ok = false;
    DownloadFailure failure = DownloadFailure::None;
    DWORD httpStatus = 0;   // the last status the host sent
    DWORD systemError = 0;  // for the local file's failures
    int attempts = 0;
    // The pause the host asked for with its last answer (Retry-After), where it gave one.
    std::optional<ULONGLONG> retryAfterMs;
    // The stored file's SHA-256, where the download compared it with an expected one.
    std::optional<crypto::Digest> sha256;
    // The stored file's stamp as the download left it (see net::TempFile::Stored).
    std::optional<net::FileStamp> stored;
    explicit operator bool() const { return ok; }
    // A failure of the local platform (the disk, the folder), not of the network or the host.
    bool LocalFailure() const {
        return failure == DownloadFailure::DiskFull || failure == DownloadFailure::AccessDenied ||
               failure == DownloadFailure::FileError;
    }
};

struct DownloadOptions {
    // Shows the bytes against the announced length. On the bar's own thread it is updated
    // directly and pending window messages are processed between reads; from another thread
    // its updates are posted at a steady pace, the last of them before the download returns.
    HWND progressBar = nullptr;
    // The connection to keep across files (a worker's or a run's); nullptr: one for this call.
    net::HttpClient* client = nullptr;
    // The whole download, retries included, ends after this long (0: no limit).
    ULONGLONG totalLimitMs = 0;
    // Called on the downloading thread before each further attempt (2, 3, ...: attempts that
    // resume a body which moved forward are not counted against the budget, so there may be
    // more than kMaxAttempts).
    std::function<void(int attempt)> onRetry;
    // Set to true (from any thread) to end this download: it stores nothing from then on and
    // ends as Cancelled at its next step.
    std::shared_ptr<std::atomic<bool>> cancel;
    // What the content must be; by default from the target's name (.jar/.zip, .exe).
    std::optional<net::ContentRule> rule;
    // The size and SHA-256 the body must have, where the manifest gives them. A body that differs
    // is not stored: it is asked for once more past any cache on the way, then the download fails
    // (NotAsExpected). An invalid expectation fails at once, without a request.
    net::FileExpectation expected;
    // A file at the target is replaced by the new one, once that is complete and verified; a
    // failed download leaves it exactly as it was.
    bool replaceExisting = false;
    // The most bytes the body may have (0: no bound of its own). A body announced or arriving
    // larger fails at once (TooLarge), and is not asked for again.
    std::uint64_t maxBodyBytes = 0;
    // Attempts that may bring nothing before the download gives up (0: net::kMaxAttempts). With 1,
    // where another host has the same file, the first such failure ends the download at once,
    // before any wait, and a body that is not the one expected is not asked for again either.
    int attemptBudget = 0;
};

// Bodies never grow past what they may be: the manifest's exact size (expected.bytes),
// maxBodyBytes, and the length the host announced. A read that would pass one of them is not
// written: the attempt ends there (past the exact size as NotAsExpected, else as TooLarge).
//
// Downloads url into target, which must not exist (unless replaceExisting) and whose folder must exist. The body goes to
// a temporary file in the target's folder and is renamed to the target only when the whole
// body arrived with a 2xx status and fits the content rule; otherwise nothing is left behind.
// A file that appeared at the target meanwhile is never replaced. Transient failures (a broken,
// silent or stalled connection, a short body, 408/429/5xx) are tried again: a body that broke
// after it moved forward is resumed at once (ranged, where the host allows it) and starts the
// count again; every other failure counts, and the download gives up after kMaxAttempts of those
// in a row. A connection reset or closed (before the answer or in the body) is asked again at
// once the first time; further ones, refusals and silence wait 1, 2, 4 s (or the host's
// Retry-After; net::NextRetry). Redirects are followed up to kMaxRedirects per request.
DownloadResult Download(const std::wstring& url, const std::wstring& target, const DownloadOptions& options = {});

// Download with only a progress bar; true when the file was stored.
bool DownloadFile(const std::wstring& url, const std::wstring& target, HWND progressBar = nullptr);

// Processes pending window messages of the calling thread; a WM_QUIT seen here is posted again
// so that the main message loop still ends.
void ProcessMessages();

// Redirects followed for one request; one more ends the download (RedirectLoop).
constexpr int kMaxRedirects = 10;

// Largest read from the connection.
constexpr DWORD kDownloadBlockSize = 1 << 20;
// How often, at most, a bar owned by another thread is moved.
constexpr ULONGLONG kBarUpdateIntervalMs = 100;

// Test seam: waits between attempts multiplied by scale (1 restores them).
void SetRetryWaitScaleForTest(double scale);

}  // namespace qs
