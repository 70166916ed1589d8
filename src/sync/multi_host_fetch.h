#pragma once
// One file fetched from the hosts of a run: the next host is asked at once when one fails in a way
// that another host may mend (refused, no answer, stalled, an error status, a body of the wrong
// size or hash, a pause asked for), before any wait; only the last host left gets the full round
// of attempts with their waits. Each host's body starts over in a temporary of its own, so no byte
// of one host's body is ever continued with another's.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/download.h"
#include "net/host_pool.h"

namespace qs::sync {

// The single-address download that FetchFromHosts runs for each host (qs::Download in the program).
using SingleDownload =
    std::function<DownloadResult(const std::wstring& url, const std::wstring& target, const DownloadOptions& options)>;

struct HostFetch {
    DownloadResult download;              // the last host's result
    std::optional<std::size_t> servedBy;  // the host that delivered the file
    std::vector<std::size_t> tried;       // every host asked, in order
};

// What a download's end says of its host.
net::HostOutcome OutcomeOf(const DownloadResult& result);

// Fetches folder + name (as ModUrl builds it) below each host's base URL into target, with
// `options` for each host (its attemptBudget is set here). `now` is the pool's clock.
// onMovedOn (may be empty) is told of each host that failed the file before another is asked.
HostFetch FetchFromHosts(net::HostPool& pool, const std::wstring& folder, const std::wstring& name,
                         const std::wstring& target, DownloadOptions options, const SingleDownload& download,
                         const std::function<net::Tick()>& now,
                         const std::function<void(std::size_t host, const DownloadResult& result)>& onMovedOn = {});

// "Хост <host>: <name> — <reason>; берём с другого хоста.", the line for a host that failed a
// file that is then asked of another.
std::wstring MovedOnLine(const net::HostPool& pool, std::size_t host, const std::wstring& name,
                         const DownloadResult& result);

// The status log's addition to a success line: " (зеркало <host>)" for a file from a mirror,
// empty for one from the program's own host.
std::wstring MirrorNote(const net::HostPool& pool, const HostFetch& fetch);
// The addition to a failure line where the run has more than one host: " (хосты: a, b)", every
// host tried in order; empty otherwise.
std::wstring HostsTriedNote(const net::HostPool& pool, const HostFetch& fetch);

}  // namespace qs::sync
