/*
 * Keeps each host's counters under one mutex. Choose picks a host and raises its active count;
 * Finished lowers that count and folds the outcome into the host's failure count, set-aside flag
 * and throughput. Throughput is a running mean in bytes per millisecond in which each new delivery
 * has half the weight. PauseUntil and SetAside change a host outside any transfer, and the
 * accessors read single fields under the same lock.
 */
#include "net/host_pool.h"

namespace qs::net {

namespace {

// A new measurement's weight in the running mean of a host's throughput.
constexpr double kThroughputWeight = 0.5;

// A host past the end of tried counts as untried, so an empty vector means no host was tried.
bool Tried(const std::vector<bool>& tried, std::size_t host) { return host < tried.size() && tried[host]; }

}  // namespace

std::wstring HostLabelOf(const std::wstring& baseUrl) {
    const std::size_t scheme = baseUrl.find(L"://");
    return scheme == std::wstring::npos ? baseUrl : baseUrl.substr(scheme + 3);
}

HostPool::HostPool(std::vector<std::wstring> baseUrls) {
    hosts_.reserve(baseUrls.size());
    for (std::wstring& url : baseUrls) {
        Host h;
        h.label = HostLabelOf(url);
        h.baseUrl = std::move(url);
        hosts_.push_back(std::move(h));
    }
}

std::optional<HostLease> HostPool::Choose(const std::vector<bool>& tried, Tick now) {
    std::lock_guard<std::mutex> guard(lock_);
    std::optional<std::size_t> best, earliestPaused;
    double bestShare = 0, fastestKnown = 0;
    for (const Host& h : hosts_)
        if (h.throughput > fastestKnown) fastestKnown = h.throughput;
    for (std::size_t i = 0; i < hosts_.size(); ++i) {
        const Host& h = hosts_[i];
        if (!Usable(h) || Tried(tried, i)) continue;
        if (h.pausedUntil > now) {
            if (!earliestPaused || h.pausedUntil < hosts_[*earliestPaused].pausedUntil) earliestPaused = i;
            continue;
        }
        // An idle host not measured yet comes first, so that every host gets measured; a busy
        // one counts as fast as the fastest known until its first transfer ends. Then the
        // throughput that one more transfer would share.
        double rate = h.throughput;
        // Example: with throughputs 0 (idle), 6 and 3, the idle unmeasured host gets 1e300 and
        // wins. With one transfer running it would count as 6 and share 6/2 = 3, tying the idle
        // host measured at 3; ties keep the lower index, since only a strictly larger share
        // replaces best.
        if (rate <= 0) rate = (h.active == 0 || fastestKnown <= 0) ? 1e300 : fastestKnown;
        const double share = rate / (h.active + 1);
        if (!best || share > bestShare) {
            best = i;
            bestShare = share;
        }
    }
    // A paused host is taken only when no usable, untried host is free, and then it is the one
    // whose pause ends first.
    if (!best) best = earliestPaused;
    if (!best) return std::nullopt;
    Host& chosen = hosts_[*best];
    ++chosen.active;
    // concurrent is the active count including this lease, so Finished can scale its measurement
    // by it.
    return HostLease{*best, chosen.active};
}

bool HostPool::OthersLeft(const std::vector<bool>& tried, std::size_t host) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (std::size_t i = 0; i < hosts_.size(); ++i)
        if (i != host && Usable(hosts_[i]) && !Tried(tried, i)) return true;
    return false;
}

void HostPool::Finished(const HostLease& lease, HostOutcome outcome, std::uint64_t bytes, Tick elapsedMs) {
    std::lock_guard<std::mutex> guard(lock_);
    if (lease.host >= hosts_.size()) return;
    Host& h = hosts_[lease.host];
    if (h.active > 0) --h.active;
    switch (outcome) {
        case HostOutcome::Delivered:
            if (bytes > 0) {
                // What the host gave all its transfers of that time together.
                const double measured = static_cast<double>(bytes) * lease.concurrent /
                                        static_cast<double>(elapsedMs > 0 ? elapsedMs : 1);
                h.throughput = h.throughput <= 0 ? measured
                                                 : h.throughput * (1 - kThroughputWeight) + measured * kThroughputWeight;
            }
            break;
        case HostOutcome::Failed: {
            // The failure count rises with every failure, even once the host is set aside; the
            // set-aside check begins at the second failure.
            if (++h.failures < kFailuresToSetAside || h.setAside) break;
            // Set aside only while another host is left to serve the run.
            bool othersLeft = false;
            // Unlike OthersLeft this ignores what was tried, so failures never set aside the last
            // usable host.
            for (std::size_t i = 0; i < hosts_.size(); ++i) othersLeft = othersLeft || (i != lease.host && Usable(hosts_[i]));
            if (othersLeft) h.setAside = true;
            break;
        }
        case HostOutcome::Paused:
        case HostOutcome::Neutral:
            break;
    }
}

void HostPool::PauseUntil(std::size_t host, Tick until) {
    std::lock_guard<std::mutex> guard(lock_);
    if (host < hosts_.size() && until > hosts_[host].pausedUntil) hosts_[host].pausedUntil = until;
}

void HostPool::SetAside(std::size_t host) {
    std::lock_guard<std::mutex> guard(lock_);
    if (host < hosts_.size()) hosts_[host].setAside = true;
}

bool HostPool::IsSetAside(std::size_t host) const {
    std::lock_guard<std::mutex> guard(lock_);
    return host < hosts_.size() && hosts_[host].setAside;
}

int HostPool::Failures(std::size_t host) const {
    std::lock_guard<std::mutex> guard(lock_);
    return host < hosts_.size() ? hosts_[host].failures : 0;
}

double HostPool::Throughput(std::size_t host) const {
    std::lock_guard<std::mutex> guard(lock_);
    return host < hosts_.size() ? hosts_[host].throughput : 0;
}

int HostPool::Active(std::size_t host) const {
    std::lock_guard<std::mutex> guard(lock_);
    return host < hosts_.size() ? hosts_[host].active : 0;
}

}  // namespace qs::net
