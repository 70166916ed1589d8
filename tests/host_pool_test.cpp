/*
 * Tests the host pool and the fetch that moves one file's download across several hosts. The
 * HostPool tests call Choose and Finished directly with a tried-mask and a tick, and check which
 * hosts are set aside after failures, which host a transfer is given, and how concurrent transfers
 * are spread by measured throughput. The MultiHostFetch tests give FetchFromHosts a scripted
 * single-address download and a clock read from that script. They then check which hosts were
 * asked and in what order, each host's attempt budget, which host delivered, and the notes added
 * to log lines. Row tests build a fresh pool per row, while the run-level tests keep one pool
 * across several fetches on purpose.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "net/host_pool.h"
#include "sync/multi_host_fetch.h"

using namespace qs;
using qs::net::HostLease;
using qs::net::HostOutcome;
using qs::net::HostPool;

namespace {

std::vector<std::wstring> Hosts(size_t n) {
    std::vector<std::wstring> urls;
    for (size_t i = 0; i < n; ++i) urls.push_back(L"http://h" + std::to_wstring(i) + L".example:80" + std::to_wstring(i) + L"/q");
    return urls;
}

// A transfer from `host` that ended with `outcome` (the host chosen is checked to be `host`).
void Transfer(HostPool& pool, size_t host, HostOutcome outcome, net::Tick now = 0) {
    // Marking every host tried except one leaves Choose only that host to offer, so the lease
    // either names `host` or the assertions fail.
    std::vector<bool> tried(pool.Size(), true);
    tried[host] = false;
    const std::optional<HostLease> lease = pool.Choose(tried, now);
    ASSERT_TRUE(lease);
    ASSERT_EQ(lease->host, host);
    // A delivered transfer reports 1000 bytes in 10 ticks, and any other outcome reports 0 bytes,
    // so only deliveries feed a throughput measure.
    pool.Finished(*lease, outcome, outcome == HostOutcome::Delivered ? 1000 : 0, 10);
}

}  // namespace

// Which hosts a run sets aside after the failures of its transfers.
TEST(HostPool, SetsAsideAHostThatFailedTwiceWhileAnotherIsLeft) {
    struct Step {
        size_t host;
        HostOutcome outcome;
    };
    struct Row {
        const char* what;
        size_t hosts;
        std::vector<Step> steps;
        std::vector<bool> setAside;
    };
    // F and D are outcomes of the transfer itself; the row on pauses expects P and N never to add
    // to a host's failures.
    const HostOutcome F = HostOutcome::Failed, D = HostOutcome::Delivered, P = HostOutcome::Paused,
                      N = HostOutcome::Neutral;
    // The third row shows that failures add up per host even with a delivery between them. The
    // last row shows that one host is kept usable: once host 0 is set aside, three failures of
    // host 1 still leave it in use.
    const Row rows[] = {
        {"one failure is not enough", 2, {{0, F}}, {false, false}},
        {"two failures set the own host aside", 2, {{0, F}, {1, D}, {0, F}}, {true, false}},
        {"a delivery between them does not undo a failure", 2, {{0, F}, {0, D}, {0, F}}, {true, false}},
        {"a mirror is set aside alike", 3, {{2, F}, {2, F}}, {false, false, true}},
        {"pauses and local failures never count", 2, {{0, P}, {0, N}, {0, P}, {0, N}}, {false, false}},
        {"the only host is never set aside", 1, {{0, F}, {0, F}, {0, F}}, {false}},
        {"the last host left stays", 2, {{0, F}, {0, F}, {1, F}, {1, F}, {1, F}}, {true, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HostPool pool(Hosts(row.hosts));
        // Each step goes through Transfer, so a row also fails if Choose would no longer offer the
        // host a step names.
        for (const Step& step : row.steps) Transfer(pool, step.host, step.outcome);
        for (size_t h = 0; h < row.hosts; ++h) EXPECT_EQ(pool.IsSetAside(h), row.setAside[h]) << "host " << h;
    }
}

// The host each transfer of a file is given: untried, not set aside, not paused at the time.
TEST(HostPool, ChoosesAnUntriedHostThatIsNotPaused) {
    struct Row {
        const char* what;
        std::vector<bool> tried;
        // 0 means no pause, because the loop below calls PauseUntil only for nonzero values.
        std::vector<net::Tick> pausedUntil;  // per host, 0: none
        std::vector<bool> setAside;
        net::Tick now;
        std::optional<size_t> chosen;
    };
    // An empty tried vector means nothing tried yet, and {true} marks only host 0. A pause ending
    // at 500 no longer holds at now=500. When all three hosts are paused, host 1 is expected
    // because its pause, at 700, ends first.
    const Row rows[] = {
        {"the own host first", {}, {0, 0, 0}, {false, false, false}, 100, 0},
        {"the next host after the own one failed", {true}, {0, 0, 0}, {false, false, false}, 100, 1},
        {"every host tried", {true, true, true}, {0, 0, 0}, {false, false, false}, 100, std::nullopt},
        {"a paused host is passed over", {}, {500, 0, 0}, {false, false, false}, 100, 1},
        {"a pause that has ended counts no more", {}, {500, 0, 0}, {false, false, false}, 500, 0},
        {"all paused: the pause that ends first", {}, {900, 700, 800}, {false, false, false}, 100, 1},
        {"a host set aside is never chosen", {}, {0, 0, 0}, {true, true, false}, 100, 2},
        {"nothing left but hosts set aside", {false, false, true}, {0, 0, 0}, {true, true, false}, 100, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HostPool pool(Hosts(3));
        for (size_t h = 0; h < 3; ++h) {
            if (row.pausedUntil[h]) pool.PauseUntil(h, row.pausedUntil[h]);
            if (row.setAside[h]) pool.SetAside(h);
        }
        const std::optional<HostLease> lease = pool.Choose(row.tried, row.now);
        ASSERT_EQ(lease.has_value(), row.chosen.has_value());
        if (lease) {
            EXPECT_EQ(lease->host, *row.chosen);
        }
    }
}

// The second argument is a host left out of the count. With {true, true, false} and 2, the only
// untried host is host 2 itself, so no other is left. After SetAside(2), {true, false, false} with
// 1 leaves only host 2, which is set aside.
TEST(HostPool, OthersLeftCountsOnlyUsableUntriedHosts) {
    HostPool pool(Hosts(3));
    EXPECT_TRUE(pool.OthersLeft({}, 0));
    EXPECT_TRUE(pool.OthersLeft({true, false, true}, 2));
    EXPECT_FALSE(pool.OthersLeft({true, true, false}, 2));
    pool.SetAside(2);
    EXPECT_FALSE(pool.OthersLeft({true, false, false}, 1));
    HostPool single(Hosts(1));
    EXPECT_FALSE(single.OthersLeft({}, 0));
}

// Transfers that run at once go to the host whose throughput one more of them would share best.
TEST(HostPool, SpreadsConcurrentTransfersByMeasuredThroughput) {
    struct Row {
        const char* what;
        // One delivered transfer of bytesPerMs*1000 bytes over 1000 ticks seeds the measure, so 40
        // gives 40000 bytes over 1000 ticks and Throughput returns exactly 40.
        std::vector<double> bytesPerMs;  // measured per host before (0: not measured)
        // With {40, 10}, host 0's shares 40, 20 and 13.3 beat host 1's 10. Then 10 meets 10, and
        // whichever way that tie goes the fifth pick evens it out to {4, 1}. With equal hosts, the
        // first host gets the odd transfer.
        std::vector<int> expectedSpread;  // of five transfers started at once
    };
    const Row rows[] = {
        {"equal hosts share", {10, 10}, {3, 2}},
        {"a host four times faster takes four", {40, 10}, {4, 1}},
        {"a much slower mirror gets nothing", {100, 1}, {5, 0}},
        {"the faster mirror is preferred to the own host", {10, 40, 10}, {1, 4, 0}},
        {"unmeasured hosts share alike", {0, 0}, {3, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HostPool pool(Hosts(row.bytesPerMs.size()));
        for (size_t h = 0; h < row.bytesPerMs.size(); ++h)
            if (row.bytesPerMs[h] > 0) {
                std::vector<bool> tried(pool.Size(), true);
                tried[h] = false;
                const std::optional<HostLease> lease = pool.Choose(tried, 0);
                ASSERT_TRUE(lease);
                pool.Finished(*lease, HostOutcome::Delivered, static_cast<std::uint64_t>(row.bytesPerMs[h] * 1000), 1000);
                EXPECT_DOUBLE_EQ(pool.Throughput(h), row.bytesPerMs[h]);
            }
        std::vector<int> spread(pool.Size(), 0);
        for (int i = 0; i < 5; ++i) {
            // No lease is finished in this loop, so each one still counts as running when the next
            // is chosen, which is how five transfers at once are modelled.
            const std::optional<HostLease> lease = pool.Choose({}, 0);
            ASSERT_TRUE(lease);
            ++spread[lease->host];
        }
        EXPECT_EQ(spread, row.expectedSpread);
    }
}

// Five workers on hosts that each deliver at most R bytes a millisecond in all, shared between
// the transfers they serve at once, simulated on the fake clock: two such hosts finish the same
// files in little more than half the time of one.
TEST(HostPool, TwoRateLimitedHostsDeliverNearlyTwiceAsMuch) {
    // Forty files of 50000 bytes at most five at a time. On one host the total is 40*50000/100 =
    // 20000 ms; two hosts could at best halve that.
    const auto simulate = [](size_t hosts) {
        HostPool pool(Hosts(hosts));
        constexpr double kRate = 100;  // bytes/ms per host, in all
        constexpr double kFile = 50000;
        int pending = 40;
        struct Running {
            HostLease lease;
            double left;
            double started;
        };
        std::vector<Running> running;
        double now = 0;
        for (;;) {
            // Running transfers are refilled to five before each step, and Choose gets the
            // simulated time cut down to a whole tick.
            while (running.size() < 5 && pending > 0) {
                const std::optional<HostLease> lease = pool.Choose({}, static_cast<net::Tick>(now));
                EXPECT_TRUE(lease);
                if (!lease) return now;
                running.push_back({*lease, kFile, now});
                --pending;
            }
            if (running.empty()) return now;
            std::map<size_t, int> perHost;
            for (const Running& r : running) ++perHost[r.lease.host];
            // The next transfer to end, at each one's share of its host's rate.
            double step = 1e300;
            // A transfer on a host serving k transfers moves at kRate/k. For example, five on one
            // host with 50000 bytes left each need 50000*5/100 = 2500 ms, and all of them end in
            // that step.
            for (const Running& r : running) step = std::min(step, r.left * perHost[r.lease.host] / kRate);
            now += step;
            for (Running& r : running) r.left -= step * kRate / perHost[r.lease.host];
            for (auto it = running.begin(); it != running.end();) {
                // The small tolerance lets transfers whose remainder is a floating-point crumb end
                // in the same step.
                if (it->left <= 1e-6) {
                    // Finished gets the real duration, for example 2500 ticks for 50000 bytes, so
                    // the throughput measured for later choices reflects the shared rate.
                    pool.Finished(it->lease, HostOutcome::Delivered, static_cast<std::uint64_t>(kFile),
                                  static_cast<net::Tick>(now - it->started));
                    it = running.erase(it);
                } else {
                    ++it;
                }
            }
        }
    };
    const double one = simulate(1), two = simulate(2);
    // With one host at 20000 ms, two hosts must finish within 12000 ms, which leaves a little room
    // above the ideal 10000.
    EXPECT_LE(two, one * 0.6) << "one host " << one << " ms, two hosts " << two << " ms";
}

TEST(HostPool, LabelsNameHostAndPort) {
    // The label drops the scheme and keeps host, port and any path.
    EXPECT_EQ(net::HostLabelOf(L"https://files.example:8443/q/r"), L"files.example:8443/q/r");
    EXPECT_EQ(net::HostLabelOf(L"http://127.0.0.1:48161"), L"127.0.0.1:48161");
}

namespace {

// "host:port" of an address.
std::wstring Authority(const std::wstring& url) {
    const std::wstring rest = net::HostLabelOf(url);
    // Cutting at the first '/' of the label turns "h1.example:801/q" into "h1.example:801", the
    // key the scripted answers use.
    return rest.substr(0, rest.find(L'/'));
}

// A fake single-address download: answers per host label from a script, and records the calls.
struct ScriptedHosts {
    // A host with no queue, or an emptied one, gets a default DownloadResult, which is not ok.
    std::map<std::wstring, std::vector<DownloadResult>> answers;  // consumed in order per host
    std::vector<std::wstring> urls;
    std::vector<int> budgets;
    net::Tick clock = 0;
    DownloadResult operator()(const std::wstring& url, const std::wstring&, const DownloadOptions& options) {
        urls.push_back(url);
        // In the rows below, a host with others still left gets budget 1, and the last host left
        // gets 0, which the run test calls every attempt.
        budgets.push_back(options.attemptBudget);
        // Each call moves the fake clock on by 100 ticks, so pauses measured on it pass as hosts
        // are asked.
        clock += 100;
        std::vector<DownloadResult>& queue = answers[Authority(url)];
        if (queue.empty()) return DownloadResult{};
        DownloadResult r = queue.front();
        queue.erase(queue.begin());
        return r;
    }
};

DownloadResult Ok() {
    DownloadResult r;
    r.ok = true;
    return r;
}
DownloadResult Failure(DownloadFailure failure, DWORD status = 0) {
    DownloadResult r;
    r.failure = failure;
    r.httpStatus = status;
    return r;
}

}  // namespace

// One file across the hosts: which hosts are asked, in which order, with which budget, and which
// one delivered.
TEST(MultiHostFetch, MovesToTheNextHostAtOnceOnFailuresThatCount) {
    // A 429 with a retry-after is expected to move on to the next host without counting as a
    // failure of this one.
    DownloadResult paused = Failure(DownloadFailure::HttpStatus, 429);
    paused.retryAfterMs = 5000;
    struct Row {
        const char* what;
        size_t hosts;
        std::map<std::wstring, std::vector<DownloadResult>> answers;
        std::vector<std::wstring> askedHosts;
        std::vector<int> budgets;
        std::optional<size_t> servedBy;
        DownloadFailure failure;
    };
    // 404, 500, a wrong body, no answer and a broken connection each move on to the next host, and
    // the reported failure is that of the last host asked. A full disk or an existing target stops
    // the fetch at the first host.
    const Row rows[] = {
        {"the own host delivers", 3, {{L"h0.example:800", {Ok()}}}, {L"h0.example:800"}, {1}, 0, DownloadFailure::None},
        {"404 on the own host, the first mirror has it", 3,
         {{L"h0.example:800", {Failure(DownloadFailure::HttpStatus, 404)}}, {L"h1.example:801", {Ok()}}},
         {L"h0.example:800", L"h1.example:801"}, {1, 1}, 1, DownloadFailure::None},
        {"a wrong body and no answer, then the last host with every attempt", 3,
         {{L"h0.example:800", {Failure(DownloadFailure::NotAsExpected)}},
          {L"h1.example:801", {Failure(DownloadFailure::NoAnswer)}},
          {L"h2.example:802", {Ok()}}},
         {L"h0.example:800", L"h1.example:801", L"h2.example:802"}, {1, 1, 0}, 2, DownloadFailure::None},
        {"a pause moves on", 2, {{L"h0.example:800", {paused}}, {L"h1.example:801", {Ok()}}},
         {L"h0.example:800", L"h1.example:801"}, {1, 0}, 1, DownloadFailure::None},
        {"every host fails", 2,
         {{L"h0.example:800", {Failure(DownloadFailure::HttpStatus, 500)}},
          {L"h1.example:801", {Failure(DownloadFailure::ConnectionBroken)}}},
         {L"h0.example:800", L"h1.example:801"}, {1, 0}, std::nullopt, DownloadFailure::ConnectionBroken},
        {"a full disk is asked of no other host", 2, {{L"h0.example:800", {Failure(DownloadFailure::DiskFull)}}},
         {L"h0.example:800"}, {1}, std::nullopt, DownloadFailure::DiskFull},
        {"a file already at the target likewise", 2, {{L"h0.example:800", {Failure(DownloadFailure::TargetExists)}}},
         {L"h0.example:800"}, {1}, std::nullopt, DownloadFailure::TargetExists},
        {"one host alone keeps every attempt", 1, {{L"h0.example:800", {Failure(DownloadFailure::HttpStatus, 404)}}},
         {L"h0.example:800"}, {0}, std::nullopt, DownloadFailure::HttpStatus},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HostPool pool(Hosts(row.hosts));
        ScriptedHosts hosts;
        hosts.answers = row.answers;
        DownloadOptions options;
        options.expected.bytes = 1000;
        // The folder "/mods3/" is joined to each host's "/q" path, and the check below expects the
        // space in the name to be sent as %20.
        const sync::HostFetch fetch = sync::FetchFromHosts(
            pool, L"/mods3/", L"a b.jar", L"C:\\nowhere\\a b.jar", options,
            [&](const std::wstring& u, const std::wstring& t, const DownloadOptions& o) { return hosts(u, t, o); },
            [&] { return hosts.clock; });
        std::vector<std::wstring> asked;
        for (const std::wstring& url : hosts.urls) {
            asked.push_back(Authority(url));
            EXPECT_NE(url.find(L"/q/mods3/a%20b.jar"), std::wstring::npos) << url;
        }
        EXPECT_EQ(asked, row.askedHosts);
        EXPECT_EQ(hosts.budgets, row.budgets);
        EXPECT_EQ(fetch.servedBy, row.servedBy);
        EXPECT_EQ(fetch.download.ok, row.servedBy.has_value());
        EXPECT_EQ(fetch.download.failure, row.failure);
        // tried holds one entry for each host asked, in the order they were asked.
        EXPECT_EQ(fetch.tried.size(), asked.size());
    }
}

// Across the files of a run: the own host that answers 404 twice is asked no more, a paused host
// is not asked while its pause lasts, and the lines say where a file came from or was sought.
TEST(MultiHostFetch, ARunSetsAsideAndPausesHostsAcrossFiles) {
    HostPool pool(Hosts(2));
    ScriptedHosts hosts;
    // Host 0 answers 404 for a.jar and b.jar, two failures that set it aside; host 1 serves all
    // three files.
    hosts.answers[L"h0.example:800"] = {Failure(DownloadFailure::HttpStatus, 404), Failure(DownloadFailure::HttpStatus, 404)};
    hosts.answers[L"h1.example:801"] = {Ok(), Ok(), Ok()};
    const auto fetch = [&](const std::wstring& name) {
        return sync::FetchFromHosts(
            pool, L"/mods3/", name, L"C:\\nowhere\\" + name, DownloadOptions{},
            [&](const std::wstring& u, const std::wstring& t, const DownloadOptions& o) { return hosts(u, t, o); },
            [&] { return hosts.clock; });
    };
    const sync::HostFetch first = fetch(L"a.jar");
    // The note names the mirror that served the file; a file from host 0 gets no note, as the end
    // of the test checks.
    EXPECT_EQ(sync::MirrorNote(pool, first), L" (зеркало h1.example:801/q)");
    fetch(L"b.jar");
    EXPECT_TRUE(pool.IsSetAside(0));
    hosts.urls.clear();
    const sync::HostFetch third = fetch(L"c.jar");
    // Host 0 is set aside, so c.jar is asked of host 1 alone.
    ASSERT_EQ(hosts.urls.size(), 1u);
    EXPECT_EQ(Authority(hosts.urls[0]), L"h1.example:801");
    EXPECT_EQ(hosts.budgets.back(), 0) << "the last host left gets every attempt";
    EXPECT_TRUE(third.download.ok);

    // Failure line: every host tried, in order; nothing added where the run has one host.
    sync::HostFetch failed;
    failed.tried = {0, 1};
    // The note lists the tried hosts in order, and the pool with a single host adds nothing.
    EXPECT_EQ(sync::HostsTriedNote(pool, failed), L" (хосты: h0.example:800/q, h1.example:801/q)");
    HostPool single(Hosts(1));
    failed.tried = {0};
    EXPECT_EQ(sync::HostsTriedNote(single, failed), L"");
    sync::HostFetch own;
    own.servedBy = 0;
    EXPECT_EQ(sync::MirrorNote(pool, own), L"");
}

// After three calls the clock is at 300, and adding 1000 takes it past any pause of 1000 ms begun
// by the first call at 0 or 100.
TEST(MultiHostFetch, APauseKeepsTheHostAsideUntilItEnds) {
    HostPool pool(Hosts(2));
    ScriptedHosts hosts;
    DownloadResult paused = Failure(DownloadFailure::HttpStatus, 503);
    paused.retryAfterMs = 1000;
    hosts.answers[L"h0.example:800"] = {paused, Ok()};
    hosts.answers[L"h1.example:801"] = {Ok(), Ok()};
    const auto fetch = [&] {
        hosts.urls.clear();
        return sync::FetchFromHosts(
            pool, L"/mods3/", L"a.jar", L"C:\\nowhere\\a.jar", DownloadOptions{},
            [&](const std::wstring& u, const std::wstring& t, const DownloadOptions& o) { return hosts(u, t, o); },
            [&] { return hosts.clock; });
    };
    EXPECT_EQ(fetch().servedBy, 1u);
    EXPECT_EQ(pool.Failures(0), 0) << "a pause is no failure";
    EXPECT_EQ(fetch().servedBy, 1u) << "the own host is still paused";
    ASSERT_EQ(hosts.urls.size(), 1u);
    hosts.clock += 1000;
    // Both measured now or not: the own host is unmeasured and idle, so it comes first again.
    EXPECT_EQ(fetch().servedBy, 0u);
}
