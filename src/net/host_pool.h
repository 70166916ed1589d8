#pragma once
// The hosts a run fetches its files from: the program's own host and the mirrors the manifest
// names. It chooses the host of each transfer and learns from how each one ended: a host that
// failed twice in a run is set aside for the rest of it (while another is left), a host that asked
// for a pause is passed over until it ends, and among the hosts that answer the faster ones get
// more of the transfers that run at once. Pure logic on a clock given by the caller; safe to share
// between threads. No platform header.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qs::net {

// Milliseconds of a steady clock (GetTickCount64 in the program, a fake one in tests).
using Tick = std::uint64_t;

// How a transfer from one host ended, as far as the host is concerned.
enum class HostOutcome {
    Delivered,  // the file arrived as it must be
    Failed,     // refused, no answer, stalled, an error status, a body of the wrong size or hash
    Paused,     // the host asked to be left alone for a while (Retry-After): no failure
    Neutral,    // the transfer ended for a reason of its own (the local disk, a cancel)
};

// A transfer under way from one host: Choose hands it out, Finished takes it back.
struct HostLease {
    std::size_t host = 0;
    int concurrent = 1;  // transfers from that host at its start, this one included
};

class HostPool {
public:
    // Failures of one host in a run after which it is set aside.
    static constexpr int kFailuresToSetAside = 2;

    // baseUrls[0] is the program's own host, the others are mirrors; at least one.
    explicit HostPool(std::vector<std::wstring> baseUrls);
    HostPool(const HostPool&) = delete;
    HostPool& operator=(const HostPool&) = delete;

    std::size_t Size() const { return hosts_.size(); }
    const std::wstring& BaseUrl(std::size_t host) const { return hosts_[host].baseUrl; }
    // The base URL without its scheme, as the status log names the host.
    const std::wstring& Label(std::size_t host) const { return hosts_[host].label; }
    static bool IsMirror(std::size_t host) { return host != 0; }

    // The host for the next transfer of a file that was already tried on the hosts marked in
    // `tried` (indexed like the pool; shorter means untried): nullopt when none is left. Hosts
    // set aside are never chosen, paused ones only when every other is paused too (the one whose
    // pause ends first). Hosts not measured yet come first, lowest number first; then the best
    // share of a host's throughput that one more transfer would get.
    std::optional<HostLease> Choose(const std::vector<bool>& tried, Tick now);
    // True when a file that was tried on `tried` still has a host other than `host` to go to.
    bool OthersLeft(const std::vector<bool>& tried, std::size_t host) const;
    // The end of a transfer that Choose handed out: bytes arrived in elapsedMs.
    void Finished(const HostLease& lease, HostOutcome outcome, std::uint64_t bytes, Tick elapsedMs);
    // The host asked for no request before `until`.
    void PauseUntil(std::size_t host, Tick until);
    // Sets the host aside for the rest of the run, whatever else is left (a host that serves an
    // older manifest).
    void SetAside(std::size_t host);

    bool IsSetAside(std::size_t host) const;
    int Failures(std::size_t host) const;
    // Bytes a millisecond that the host delivered over all its transfers at once (0: unknown).
    double Throughput(std::size_t host) const;
    int Active(std::size_t host) const;

private:
    struct Host {
        std::wstring baseUrl, label;
        int failures = 0;
        bool setAside = false;
        Tick pausedUntil = 0;
        int active = 0;
        double throughput = 0;  // bytes/ms, a running mean that favours the latest transfers
    };
    bool Usable(const Host& h) const { return !h.setAside; }
    mutable std::mutex lock_;
    std::vector<Host> hosts_;
};

// A base URL without its scheme ("https://files.example:8443/q" gives "files.example:8443/q"):
// short, and still tells apart two hosts of one server.
std::wstring HostLabelOf(const std::wstring& baseUrl);

}  // namespace qs::net
