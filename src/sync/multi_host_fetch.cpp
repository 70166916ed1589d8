/*
 * Fetches one file from a pool of hosts and moves to the next host as soon as one fails in a way
 * another host may mend. OutcomeOf classes each download result. FetchFromHosts asks the pool for
 * a host not yet tried, runs the single download and reports the outcome, delivered bytes and
 * elapsed ticks back to the pool. It stops on delivery, on a Neutral outcome, or when the pool
 * offers no further host. The other functions turn a HostFetch into log text.
 */
#include "sync/multi_host_fetch.h"

#include <windows.h>

#include "sync/names.h"
#include "sync/transfer.h"

namespace qs::sync {

namespace {

// The size of the file that arrived: the manifest's where it gives one, else the file's own.
std::uint64_t DeliveredBytes(const std::wstring& target, const DownloadOptions& options) {
    // The expected size is preferred. Otherwise the file's own size is used, and 0 when its
    // attributes cannot be read.
    if (options.expected.bytes) return *options.expected.bytes;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &data)) return 0;
    // The two 32-bit halves are joined; for example, high 1 and low 5 give 4294967301.
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool IsPause(const DownloadResult& r) {
    // Status 429 or 503 counts as a pause only when the result also carries a retry delay. Without
    // one, the status is an ordinary failure.
    return r.failure == DownloadFailure::HttpStatus && (r.httpStatus == 429 || r.httpStatus == 503) &&
           r.retryAfterMs.has_value();
}

}  // namespace

net::HostOutcome OutcomeOf(const DownloadResult& result) {
    if (result.ok) return net::HostOutcome::Delivered;
    if (IsPause(result)) return net::HostOutcome::Paused;
    switch (result.failure) {
        case DownloadFailure::HttpStatus:
        case DownloadFailure::NoAnswer:
        case DownloadFailure::ConnectionBroken:
        case DownloadFailure::WebPage:
        case DownloadFailure::Incomplete:
        case DownloadFailure::NotAsExpected:
        case DownloadFailure::RedirectLoop:
        case DownloadFailure::BadAddress:
            return net::HostOutcome::Failed;
        default:  // the local disk or folder, the name, a cancel: no other host does better
            return net::HostOutcome::Neutral;
    }
}

HostFetch FetchFromHosts(net::HostPool& pool, const std::wstring& folder, const std::wstring& name,
                         const std::wstring& target, DownloadOptions options, const SingleDownload& download,
                         const std::function<net::Tick()>& now,
                         const std::function<void(std::size_t host, const DownloadResult& result)>& onMovedOn) {
    HostFetch fetch;
    // Indexed by host; Choose sees it, so no host is asked twice for the same file.
    std::vector<bool> tried(pool.Size(), false);
    for (;;) {
        const net::Tick start = now();
        const std::optional<net::HostLease> lease = pool.Choose(tried, start);
        if (!lease) {
            // Every host was set aside before this file could be asked of one.
            if (fetch.tried.empty()) fetch.download.failure = DownloadFailure::NoAnswer;
            return fetch;
        }
        tried[lease->host] = true;
        fetch.tried.push_back(lease->host);
        // Each host gets a budget of 1 while another untried host remains, and the last one left
        // gets 0.
        options.attemptBudget = pool.OthersLeft(tried, lease->host) ? 1 : 0;
        fetch.download = download(ModUrl(pool.BaseUrl(lease->host), folder, name), target, options);
        const net::Tick end = now();
        const net::HostOutcome outcome = OutcomeOf(fetch.download);
        // The pause counts from the end of the attempt; for example, an end of 10000 with a delay
        // of 2000 pauses the host until 12000.
        if (outcome == net::HostOutcome::Paused) pool.PauseUntil(lease->host, end + *fetch.download.retryAfterMs);
        pool.Finished(*lease, outcome,
                      outcome == net::HostOutcome::Delivered ? DeliveredBytes(target, options) : 0, end - start);
        if (outcome == net::HostOutcome::Delivered) {
            fetch.servedBy = lease->host;
            return fetch;
        }
        // A Neutral outcome ends the fetch, because another host would fail the same way.
        if (outcome == net::HostOutcome::Neutral) return fetch;
        // The callback is skipped for the last host left, so no line claims a move to another host
        // when none remains.
        if (onMovedOn && pool.OthersLeft(tried, lease->host)) onMovedOn(lease->host, fetch.download);
    }
}

std::wstring MovedOnLine(const net::HostPool& pool, std::size_t host, const std::wstring& name,
                         const DownloadResult& result) {
    std::wstring why = FailureReasonLine(result);
    const std::wstring prefix = L"Причина: ";
    // The reason's leading "Причина: " is cut off so that it reads as part of this one line.
    if (why.compare(0, prefix.size(), prefix) == 0) why.erase(0, prefix.size());
    return L"Хост " + pool.Label(host) + L": " + DisplayName(name) + L" — " + why + L"; берём с другого хоста.";
}

std::wstring MirrorNote(const net::HostPool& pool, const HostFetch& fetch) {
    // Empty when nothing was delivered or when the pool does not class the delivering host as a
    // mirror.
    if (!fetch.servedBy || !net::HostPool::IsMirror(*fetch.servedBy)) return L"";
    return L" (зеркало " + pool.Label(*fetch.servedBy) + L")";
}

std::wstring HostsTriedNote(const net::HostPool& pool, const HostFetch& fetch) {
    // A single-host pool, or a fetch that asked no host, adds nothing.
    if (pool.Size() < 2 || fetch.tried.empty()) return L"";
    std::wstring note = L" (хосты: ";
    for (std::size_t i = 0; i < fetch.tried.size(); ++i) {
        if (i) note += L", ";
        note += pool.Label(fetch.tried[i]);
    }
    return note + L")";
}

}  // namespace qs::sync
