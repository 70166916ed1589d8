#include "net/download.h"

#include <commctrl.h>
#include <wininet.h>

#include <atomic>
#include <climits>
#include <cwchar>
#include <memory>
#include <random>

#include "net/body_hasher.h"
#include "net/body_reader.h"
#include "net/http_client.h"
#include "net/retry_policy.h"
#include "net/temp_files.h"
#include "net/watchdog.h"
#include "util/files.h"

namespace qs {

namespace {

std::atomic<int> g_onlineOverride{-1};  // -1: ask the platform
std::atomic<double> g_retryWaitScale{1.0};

// How often a wait between attempts looks at the download's own cancel.
constexpr ULONGLONG kCancelPollMs = 100;
// An error page is read to its end (so that its connection can carry the next request) when it
// is no longer than this.
constexpr DWORD kDrainLimit = 64 * 1024;

// Progress display: direct on the bar's thread, posted at a steady pace from any other thread.
class Progress {
public:
    explicit Progress(HWND bar)
        : bar_(bar), own_(bar && GetWindowThreadProcessId(bar, nullptr) == GetCurrentThreadId()) {}
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress() { Flush(); }

    // A new body: the bar shows position of maximum (no known length or one beyond the bar's
    // range: the bar stays at 0).
    void Start(long long total, long long position) {
        if (!bar_) return;
        Flush();
        const bool known = total > 0 && total <= INT_MAX;
        Send(PBM_SETPOS, 0, 0);
        Send(PBM_SETRANGE32, 0, known ? static_cast<int>(total) : 0);
        if (known && position > 0) Send(PBM_SETPOS, static_cast<WPARAM>(position), 0);
    }
    void Advance(DWORD n) {
        if (!bar_) return;
        if (own_) {
            SendMessageW(bar_, PBM_DELTAPOS, n, 0);
            ProcessMessages();
            return;
        }
        pending_ += n;
        if (GetTickCount64() - last_ >= kBarUpdateIntervalMs) Flush();
    }
    void Flush() {
        if (!bar_ || own_) return;
        if (pending_ > 0) PostMessageW(bar_, PBM_DELTAPOS, static_cast<WPARAM>(pending_), 0);
        pending_ = 0;
        last_ = GetTickCount64();
    }

private:
    void Send(UINT msg, WPARAM w, LPARAM l) {
        if (own_)
            SendMessageW(bar_, msg, w, l);
        else
            PostMessageW(bar_, msg, w, l);
    }
    HWND bar_;
    bool own_;
    long long pending_ = 0;
    ULONGLONG last_ = 0;
};

long long ParseLength(const std::optional<std::wstring>& text) {
    if (!text || text->empty()) return -1;
    wchar_t* end = nullptr;
    long long value = std::wcstoll(text->c_str(), &end, 10);
    if (end == text->c_str() || *end != L'\0' || value < 0) return -1;
    return value;
}

// "bytes first-last/total": first and total (total -1 when "*").
bool ParseContentRange(const std::optional<std::wstring>& text, long long& first, long long& total) {
    if (!text) return false;
    long long a = 0, b = 0;
    wchar_t star[2] = {};
    if (swscanf(text->c_str(), L"bytes %lld-%lld/%lld", &a, &b, &total) == 3) {
        first = a;
        return a >= 0 && b >= a && total > b;
    }
    if (swscanf(text->c_str(), L"bytes %lld-%lld/%1[*]", &a, &b, star) == 3) {
        first = a;
        total = -1;
        return a >= 0 && b >= a;
    }
    return false;
}

DownloadFailure LocalFailureOf(DWORD error) {
    switch (error) {
        case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL:
            return DownloadFailure::DiskFull;
        case ERROR_ACCESS_DENIED: case ERROR_WRITE_PROTECT: case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION:
            return DownloadFailure::AccessDenied;
        case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS:
            return DownloadFailure::TargetExists;
        default:
            return DownloadFailure::FileError;
    }
}

// The error of a replace whose old file another program holds open.
bool IsHeldOpen(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_USER_MAPPED_FILE;
}

DownloadFailure NetworkFailureOf(DWORD error) {
    switch (error) {
        case ERROR_INTERNET_CONNECTION_ABORTED: case ERROR_INTERNET_CONNECTION_RESET:
        case ERROR_INTERNET_INCORRECT_HANDLE_STATE:
            return DownloadFailure::ConnectionBroken;
        default:
            return DownloadFailure::NoAnswer;
    }
}

// A connection that the other end reset or closed (also before any answer came).
bool IsLostConnection(DWORD error) {
    return error == ERROR_INTERNET_CONNECTION_RESET || error == ERROR_INTERNET_CONNECTION_ABORTED ||
           error == ERROR_HTTP_INVALID_SERVER_RESPONSE;
}

bool IsTransientNetworkError(DWORD error) {
    // Certificates and malformed addresses do not mend themselves.
    if (error >= ERROR_INTERNET_SEC_CERT_DATE_INVALID && error <= ERROR_INTERNET_SEC_CERT_CN_INVALID) return false;
    switch (error) {
        case ERROR_INTERNET_INVALID_URL: case ERROR_INTERNET_UNRECOGNIZED_SCHEME: case ERROR_INTERNET_INVALID_CA:
        case ERROR_INTERNET_SEC_CERT_ERRORS: case ERROR_INTERNET_SEC_CERT_REV_FAILED:
        case ERROR_INTERNET_SEC_INVALID_CERT: case ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR:
        case ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED:
            return false;
        default:
            return true;
    }
}

double Jitter() {
    thread_local std::mt19937 random{std::random_device{}() ^ GetCurrentThreadId()};
    return std::uniform_real_distribution<double>(-1.0, 1.0)(random);
}

// What the attempts of one download share: the bytes in the temporary file and what the host
// said of the whole file, so that a broken body can be resumed.
struct BodyState {
    long long have = 0;      // bytes in the temporary file
    long long total = -1;    // the whole file's length, when known
    std::wstring validator;  // the ETag, else the Last-Modified of the answer that started the file
    // The SHA-256 of the bytes in the temporary file, continued across a resume; only where the
    // manifest gives a hash to compare it with.
    std::unique_ptr<net::BodyHasher> hash;
    long long furthest = 0;  // the most bytes any attempt has had (kept when the body restarts)
    void Restart() {
        have = 0;
        total = -1;
        validator.clear();
        if (hash) hash->Restart();
    }
};

struct AttemptResult {
    DownloadFailure failure = DownloadFailure::None;
    DWORD httpStatus = 0;
    DWORD systemError = 0;
    bool transient = false;
    bool stalled = false;  // the body came too slowly: an attempt that brought nothing
    bool lost = false;     // the connection was reset or closed, before the answer or in its body
    std::optional<ULONGLONG> retryAfterMs;
};

// How large a body may be: the manifest's exact size, and the download's own bound (-1: none).
struct BodyBounds {
    long long exact = -1;
    long long most = -1;
    // The failure of a body of `bytes` (or announced so), or None when it may be that large.
    DownloadFailure Passed(long long bytes) const {
        if (exact >= 0 && bytes > exact) return DownloadFailure::NotAsExpected;
        if (most >= 0 && bytes > most) return DownloadFailure::TooLarge;
        return DownloadFailure::None;
    }
};

bool IsRedirectStatus(DWORD status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

class Transfer {
public:
    Transfer(const net::UrlParts& url, net::HttpClient& client, net::TempFile& temp, Progress& progress, ULONGLONG hardEnd,
             std::function<bool()> cancelled, const BodyBounds& bounds)
        : url_(url), client_(client), temp_(temp), progress_(progress), hardEnd_(hardEnd),
          cancelled_(std::move(cancelled)), bounds_(bounds), buffer_(new char[kDownloadBlockSize]) {}

    AttemptResult Attempt(BodyState& body) {
        AttemptResult r;
        const net::TransferLimits limits = net::CurrentLimits();
        std::wstring headers;
        const bool resuming = body.have > 0 && !body.validator.empty();
        if (resuming)
            headers = L"Range: bytes=" + std::to_wstring(body.have) + L"-\r\nIf-Range: " + body.validator + L"\r\n";
        if (pastCaches_) headers += L"Cache-Control: no-cache\r\nPragma: no-cache\r\n";

        // The request, and the redirects it meets: each is followed (also to another host, never
        // from https to http), up to kMaxRedirects.
        net::UrlParts url = url_;
        std::unique_ptr<net::WatchedRequest> request;
        for (int redirects = 0;; ++redirects) {
            request = Send(url, headers, limits, r);
            if (!request) return r;
            r.httpStatus = net::QueryStatus(request->Handle());
            if (!IsRedirectStatus(r.httpStatus)) break;
            const std::optional<std::wstring> location = net::QueryHeader(request->Handle(), L"Location");
            if (!location) break;  // nowhere to go: the status stands as an error
            if (redirects == kMaxRedirects) {
                r.failure = DownloadFailure::RedirectLoop;
                Drain(*request);
                return r;
            }
            const std::optional<net::UrlParts> next = net::ResolveLocation(url, *location);
            if (!next || (url.secure && !next->secure)) {
                r.failure = DownloadFailure::BadAddress;
                return r;
            }
            Drain(*request);
            request.reset();
            url = *next;
        }
        HINTERNET raw = request->Handle();

        if (r.httpStatus == 0) {
            // No status line came: the connection was reset or closed before the answer's
            // headers (the platform reports the request as sent all the same).
            r.failure = DownloadFailure::ConnectionBroken;
            r.transient = true;
            r.lost = true;
            return r;
        }
        if (r.httpStatus < 200 || r.httpStatus > 299) {
            r.failure = DownloadFailure::HttpStatus;
            r.transient = net::IsTransientStatus(r.httpStatus);
            if (auto after = net::QueryHeader(raw, L"Retry-After")) {
                SYSTEMTIME now;
                GetSystemTime(&now);
                r.retryAfterMs = net::ParseRetryAfter(*after, now);
            }
            if (r.httpStatus == 416) {  // the range no longer fits: the next attempt starts over
                body.Restart();
                r.transient = true;
            }
            Drain(*request);
            return r;
        }

        const long long length = ParseLength(net::QueryHeader(raw, L"Content-Length"));
        if (r.httpStatus == 206) {
            long long first = -1, total = -1;
            const bool fits = resuming && ParseContentRange(net::QueryHeader(raw, L"Content-Range"), first, total) &&
                              first == body.have && (body.total < 0 || total < 0 || total == body.total);
            if (!fits) {  // not the rest that was asked for: start over
                body.Restart();
                r.failure = DownloadFailure::Incomplete;
                r.transient = true;
                r.retryAfterMs = 0;
                return r;
            }
            if (total >= 0) body.total = total;
        } else {
            // A whole body (also a 200 to a ranged request): the file starts over.
            if (!temp_.Truncate()) return Local(GetLastError());
            body.Restart();
            body.total = length;
            if (auto etag = net::QueryHeader(raw, L"ETag"))
                body.validator = *etag;
            else if (auto modified = net::QueryHeader(raw, L"Last-Modified"))
                body.validator = *modified;
        }
        // A body announced larger than it may be is not read at all.
        if (body.total >= 0) {
            if (const DownloadFailure over = bounds_.Passed(body.total); over != DownloadFailure::None) {
                body.Restart();
                r.failure = over;
                return r;
            }
        }
        progress_.Start(body.total, body.have);

        DWORD storeError = 0;
        DownloadFailure overBound = DownloadFailure::None;
        net::RequestBodySource source(raw);
        net::BodyReadHooks hooks;
        hooks.store = [&](const char* bytes, DWORD n) {
            request->Renew(limits.silenceMs);
            // Bytes past a bound (or past the announced length) are never written.
            overBound = bounds_.Passed(body.have + n);
            if (overBound == DownloadFailure::None && body.total >= 0 && body.have + n > body.total)
                overBound = DownloadFailure::TooLarge;
            if (overBound != DownloadFailure::None) return false;
            if (!Store(body, bytes, n, storeError)) return false;
            progress_.Advance(n);
            return true;
        };
        hooks.cancelled = [&] { return cancelled_() || request->Ended() || TimeIsUp(); };
        hooks.now = [] { return GetTickCount64(); };
        const net::BodyEnd end = net::ReadBody(source, buffer_.get(), kDownloadBlockSize, hooks, net::CurrentStallRule());
        progress_.Flush();
        switch (end) {
            case net::BodyEnd::Complete:
                break;
            case net::BodyEnd::SourceFailed: {
                const DWORD error = source.Error();
                return Network(error, request->Ended() || error == WSAETIMEDOUT || error == ERROR_INTERNET_TIMEOUT, true);
            }
            case net::BodyEnd::Stalled:
                r.failure = DownloadFailure::NoAnswer;
                r.transient = true;
                r.stalled = true;
                return r;
            case net::BodyEnd::Cancelled:
                return Network(ERROR_INTERNET_TIMEOUT, true, true);
            case net::BodyEnd::StoreFailed:
                if (overBound != DownloadFailure::None) {
                    body.Restart();
                    r.failure = overBound;
                    return r;
                }
                return Local(storeError);
        }
        if (request->Ended()) return Network(ERROR_INTERNET_TIMEOUT, true, true);
        if (body.total >= 0 && body.have != body.total) {
            r.failure = DownloadFailure::Incomplete;
            r.transient = true;
            if (body.have > body.total) body.Restart();
            return r;
        }
        return r;  // success
    }

    // Later attempts ask every cache on the way for the host's own copy.
    void AskPastCaches() { pastCaches_ = true; }

private:
    // Sends one request for url; nullptr with r filled when no answer came.
    std::unique_ptr<net::WatchedRequest> Send(const net::UrlParts& url, const std::wstring& headers,
                                              const net::TransferLimits& limits, AttemptResult& r) {
        DWORD error = 0;
        HINTERNET raw = client_.OpenRequest(url, error);
        if (!raw) {
            r = Network(error, false);
            return nullptr;
        }
        auto request = std::make_unique<net::WatchedRequest>(raw, limits.answerMs, hardEnd_);
        // The platform's own timeouts, set on the request (a session's are not passed on
        // everywhere); the watchdog ends what they miss.
        SetTimeouts(raw, limits.answerMs, true);
        const ULONGLONG sent = GetTickCount64();
        if (!HttpSendRequestW(raw, headers.empty() ? nullptr : headers.c_str(), static_cast<DWORD>(headers.size()), nullptr,
                              0)) {
            error = GetLastError();
            const bool ended = request->Ended() || GetTickCount64() - sent >= Limit(limits.answerMs) * 9 / 10;
            r = Network(error, ended);
            r.lost = !ended && IsLostConnection(error);
            return nullptr;
        }
        request->Renew(limits.silenceMs);
        SetTimeouts(raw, limits.silenceMs, false);
        return request;
    }

    // The one place where bytes of the body are written to the temporary file.
    bool Store(BodyState& body, const char* bytes, DWORD n, DWORD& error) {
        DWORD written = 0;
        if (!WriteFile(temp_.Handle(), bytes, n, &written, nullptr) || written != n) {
            error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
            return false;
        }
        body.have += n;
        if (body.hash) body.hash->Add(bytes, n);
        return true;
    }

    bool TimeIsUp() const { return hardEnd_ && GetTickCount64() >= hardEnd_; }

    // A limit cut to what is left of the whole download's time.
    ULONGLONG Limit(ULONGLONG ms) const {
        if (!hardEnd_) return ms;
        const ULONGLONG now = GetTickCount64();
        const ULONGLONG left = hardEnd_ > now ? hardEnd_ - now : 1;
        return left < ms ? left : ms;
    }
    void SetTimeouts(HINTERNET request, ULONGLONG receiveMs, bool connecting) const {
        DWORD receive = static_cast<DWORD>(Limit(receiveMs));
        InternetSetOptionW(request, INTERNET_OPTION_RECEIVE_TIMEOUT, &receive, sizeof(receive));
        if (!connecting) return;
        DWORD connect = static_cast<DWORD>(Limit(net::CurrentLimits().answerMs));
        InternetSetOptionW(request, INTERNET_OPTION_CONNECT_TIMEOUT, &connect, sizeof(connect));
        InternetSetOptionW(request, INTERNET_OPTION_SEND_TIMEOUT, &connect, sizeof(connect));
    }

    AttemptResult Network(DWORD error, bool ended, bool midBody = false) const {
        AttemptResult r;
        if (cancelled_()) {
            r.failure = DownloadFailure::Cancelled;
            return r;
        }
        r.failure = ended ? DownloadFailure::NoAnswer
                          : (midBody && error != ERROR_INTERNET_TIMEOUT ? DownloadFailure::ConnectionBroken
                                                                        : NetworkFailureOf(error));
        r.transient = ended || IsTransientNetworkError(error);
        if (error == ERROR_INTERNET_INVALID_URL || error == ERROR_INTERNET_UNRECOGNIZED_SCHEME)
            r.failure = DownloadFailure::BadAddress;
        return r;
    }
    static AttemptResult Local(DWORD error) {
        AttemptResult r;
        r.failure = LocalFailureOf(error);
        r.systemError = error;
        return r;
    }
    // Reads a small error body to its end so that the connection stays usable.
    static void Drain(net::WatchedRequest& request) {
        char sink[4096];
        DWORD n = 0, total = 0;
        while (total < kDrainLimit && InternetReadFile(request.Handle(), sink, sizeof(sink), &n) && n > 0) total += n;
    }

    const net::UrlParts& url_;
    net::HttpClient& client_;
    net::TempFile& temp_;
    Progress& progress_;
    ULONGLONG hardEnd_;
    bool pastCaches_ = false;
    std::function<bool()> cancelled_;
    BodyBounds bounds_;
    std::unique_ptr<char[]> buffer_;
};

// Waits until the host's pause has passed and `ms` more; false when the download is cancelled
// or its time would run out first.
bool WaitBeforeAttempt(const std::wstring& host, ULONGLONG ms, ULONGLONG hardEnd, const std::function<bool()>& cancelled) {
    const ULONGLONG now = GetTickCount64();
    ULONGLONG until = now + ms;
    const ULONGLONG paused = net::HostPauses::PausedUntil(host);
    if (paused > until) until = paused;
    if (hardEnd && until >= hardEnd) return false;
    // In slices, so that a download cancelled on its own is noticed too.
    for (;;) {
        if (cancelled()) return false;
        const ULONGLONG t = GetTickCount64();
        if (t >= until) return true;
        const ULONGLONG slice = until - t < kCancelPollMs ? until - t : kCancelPollMs;
        if (!net::WaitUnlessCancelled(slice)) return false;
    }
}

}  // namespace

bool IsOnline() {
    int forced = g_onlineOverride.load();
    if (forced >= 0) return forced != 0;
    DWORD flags = 0;
    return InternetGetConnectedState(&flags, 0) != FALSE;
}

void SetOnlineOverride(std::optional<bool> online) { g_onlineOverride = online ? (*online ? 1 : 0) : -1; }

void SetRetryWaitScaleForTest(double scale) { g_retryWaitScale = scale; }

void ProcessMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

DownloadResult Download(const std::wstring& url, const std::wstring& target, const DownloadOptions& options) {
    const net::TransferInProgress running;  // first made, last gone: after the temporary
    DownloadResult result;
    const std::wstring folder = ExtractFileDir(target);
    if (folder.empty() || !DirectoryExists(folder)) {
        result.failure = DownloadFailure::NoFolder;
        return result;
    }
    if (options.expected.invalid) {  // nothing the host sends can be the file meant
        result.failure = DownloadFailure::NotAsExpected;
        return result;
    }
    if (!options.replaceExisting && GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        result.failure = DownloadFailure::TargetExists;
        return result;
    }
    const std::optional<net::UrlParts> parts = net::SplitUrl(url);
    if (!parts) {
        result.failure = DownloadFailure::BadAddress;
        return result;
    }
    const net::ContentRule rule = options.rule ? *options.rule : net::RuleForName(ExtractFileName(target));
    const ULONGLONG hardEnd = options.totalLimitMs ? GetTickCount64() + options.totalLimitMs : 0;
    const std::shared_ptr<std::atomic<bool>> cancel = options.cancel;
    const std::function<bool()> cancelled = [cancel] { return net::TransfersCancelled() || (cancel && cancel->load()); };

    net::TempFile temp(folder);
    if (!temp.IsOpen()) {
        result.failure = LocalFailureOf(temp.OpenError());
        result.systemError = temp.OpenError();
        return result;
    }
    net::HttpClient ownClient;
    net::HttpClient& client = options.client ? *options.client : ownClient;
    Progress progress(options.progressBar);
    BodyBounds bounds;
    if (options.expected.bytes && *options.expected.bytes <= static_cast<std::uint64_t>(LLONG_MAX))
        bounds.exact = static_cast<long long>(*options.expected.bytes);
    if (options.maxBodyBytes && options.maxBodyBytes <= static_cast<std::uint64_t>(LLONG_MAX))
        bounds.most = static_cast<long long>(options.maxBodyBytes);
    Transfer transfer(*parts, client, temp, progress, hardEnd, cancelled, bounds);
    BodyState body;
    if (options.expected.sha256) body.hash = std::make_unique<net::BodyHasher>();
    ULONGLONG wait = 0;
    bool askedPastCaches = false;
    // Only attempts that brought nothing new count against the budget: one that broke after it
    // moved the file forward is resumed at once.
    net::RetryState retries;
    for (int attempt = 1;; ++attempt) {
        if (attempt > 1 && options.onRetry) options.onRetry(attempt);
        if (!WaitBeforeAttempt(parts->host, wait, hardEnd, cancelled)) {
            // Keeps the last attempt's failure; with none yet, the host's pause outlasted the time.
            if (cancelled())
                result.failure = DownloadFailure::Cancelled;
            else if (result.failure == DownloadFailure::None)
                result.failure = DownloadFailure::NoAnswer;
            return result;
        }
        result.attempts = attempt;
        const long long furthest = body.furthest;
        AttemptResult r = transfer.Attempt(body);
        result.httpStatus = r.httpStatus;
        std::optional<crypto::Digest> digest;
        if (r.failure == DownloadFailure::None && body.hash) digest = body.hash->Digest();
        // A hash that could not be computed proves nothing: such a body counts as another file; so
        // does one that passed the exact size it may have.
        const bool passedExactSize = r.failure == DownloadFailure::NotAsExpected;
        const bool asExpected = !options.expected.Any() ||
                                ((!options.expected.sha256 || digest) &&
                                 options.expected.Matches(static_cast<std::uint64_t>(body.have), digest.value_or(crypto::Digest{})));
        if (passedExactSize || (r.failure == DownloadFailure::None && !asExpected)) {
            // Not the file the manifest means: a stale copy on the way, perhaps. Asked once more
            // past the caches; a second such body is the host's own.
            body.Restart();
            result.failure = DownloadFailure::NotAsExpected;
            if (askedPastCaches || cancelled()) {
                if (cancelled()) result.failure = DownloadFailure::Cancelled;
                return result;
            }
            if (options.attemptBudget == 1) return result;  // another host is asked instead
            askedPastCaches = true;
            transfer.AskPastCaches();
            wait = 0;
            continue;
        }
        if (r.failure == DownloadFailure::None) {
            const net::ContentVerdict verdict = net::CheckFileContent(rule, temp.Handle());
            if (verdict == net::ContentVerdict::Whole) {
                if (cancelled()) {  // abandoned meanwhile: nothing is stored any more
                    result.failure = DownloadFailure::Cancelled;
                    return result;
                }
                const DWORD error = temp.Commit(target, options.replaceExisting);
                if (error == 0) {
                    result.ok = true;
                    result.failure = DownloadFailure::None;
                    result.sha256 = digest;
                    result.stored = temp.Stored();
                    return result;
                }
                result.failure = options.replaceExisting && IsHeldOpen(error) ? DownloadFailure::TargetBusy
                                                                              : LocalFailureOf(error);
                result.systemError = error;
                return result;
            }
            // A cut archive is fetched again from its start; a page of another kind is not.
            body.Restart();
            r.failure = verdict == net::ContentVerdict::CutShort ? DownloadFailure::Incomplete : DownloadFailure::WebPage;
            r.transient = verdict == net::ContentVerdict::CutShort;
        }
        result.failure = r.failure;
        result.systemError = r.systemError;
        if (!r.transient || cancelled()) {
            if (cancelled()) result.failure = DownloadFailure::Cancelled;
            return result;
        }
        // A body that broke (a reset, an early end) after it brought bytes beyond the furthest
        // any attempt had reached.
        const bool brokenBody = !r.stalled && r.httpStatus >= 200 && r.httpStatus <= 299 &&
                                (r.failure == DownloadFailure::ConnectionBroken || r.failure == DownloadFailure::Incomplete);
        const bool progressed = brokenBody && body.have > furthest;
        if (body.have > body.furthest) body.furthest = body.have;
        // A connection reset or closed, before the answer's headers or after them, is the line's
        // doing, not the host's refusal.
        const bool refused = r.httpStatus != 0 && (r.httpStatus < 200 || r.httpStatus > 299);
        const net::AttemptEnd end = brokenBody || r.lost ? net::AttemptEnd::ConnectionLost
                                    : refused            ? net::AttemptEnd::Refused
                                                         : net::AttemptEnd::Silent;
        const double scale = g_retryWaitScale.load();
        result.retryAfterMs.reset();
        if (r.retryAfterMs && !progressed && end == net::AttemptEnd::Refused) {
            result.retryAfterMs = static_cast<ULONGLONG>(static_cast<double>(*r.retryAfterMs) * scale);
            // A pause the host asked for holds for every request to it (WaitBeforeAttempt).
            if (r.httpStatus == 429 || r.httpStatus == 503)
                net::HostPauses::PauseUntil(parts->host, GetTickCount64() + *result.retryAfterMs);
        }
        // Where another host has the same file, a budget of its own ends the download at once.
        if (!progressed && options.attemptBudget > 0 && retries.fruitless + 1 >= options.attemptBudget) return result;
        const net::RetryStep step = net::NextRetry(retries, end, progressed, r.retryAfterMs, Jitter());
        if (!step.again) return result;
        wait = static_cast<ULONGLONG>(static_cast<double>(step.waitMs) * scale);
        // A body that broke part-way is asked again from where it stopped, where the host allows
        // it; without a validator the next attempt starts over.
        if (body.validator.empty()) body.Restart();
    }
}

bool DownloadFile(const std::wstring& url, const std::wstring& target, HWND progressBar) {
    DownloadOptions options;
    options.progressBar = progressBar;
    return Download(url, target, options).ok;
}

}  // namespace qs
