// The transfer layer against a host that misbehaves as a player's line and host may: what is
// stored is always the host's whole file, or nothing.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <thread>

#include "net/content_check.h"
#include "net/download.h"
#include "net/http_client.h"
#include "net/retry_policy.h"
#include "net/temp_files.h"
#include "net/body_reader.h"
#include "net/watchdog.h"
#include "sync/transfer.h"
#include "test_support.h"
#include "util/files.h"
#include "util/strings.h"

using namespace qs;
using namespace qs::test;
using net::ContentRule;
using net::ContentVerdict;

namespace {

std::wstring Url(const std::wstring& relative) { return HostUrl() + L"/" + relative; }

// Deterministic bytes that are no archive.
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    return s;
}

// The requests the host saw for one path.
std::vector<std::vector<std::string>> Asked(const std::string& path) { return HostRequests(path); }

// ----- content -----

TEST(ContentCheck, ArchivesMustBeWholeProgramsMustBePrograms) {
    const std::string zip = ZipOfSize(5000), empty = ZipOfSize(40), page = "<html><body>Wi-Fi login</body></html>";
    struct Row {
        const char* name;
        ContentRule rule;
        std::string bytes;
        ContentVerdict verdict;
    };
    const Row rows[] = {
        {"whole archive", ContentRule::ZipArchive, zip, ContentVerdict::Whole},
        {"empty archive with a comment", ContentRule::ZipArchive, empty, ContentVerdict::Whole},
        {"archive cut short", ContentRule::ZipArchive, zip.substr(0, 3000), ContentVerdict::CutShort},
        {"archive missing its last byte", ContentRule::ZipArchive, zip.substr(0, zip.size() - 1), ContentVerdict::CutShort},
        {"archive with bytes after its end", ContentRule::ZipArchive, zip + "x", ContentVerdict::CutShort},
        {"web page", ContentRule::ZipArchive, page, ContentVerdict::Foreign},
        {"nothing", ContentRule::ZipArchive, "", ContentVerdict::Foreign},
        {"end record without a start", ContentRule::ZipArchive, "xx" + zip.substr(zip.size() - 22), ContentVerdict::Foreign},
        {"program", ContentRule::Executable, "MZ\x90" + Pattern(100), ContentVerdict::Whole},
        {"page as a program", ContentRule::Executable, page, ContentVerdict::Foreign},
        {"anything without a rule", ContentRule::Any, page, ContentVerdict::Whole},
    };
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFileBytes(dir / L"f", row.bytes);
        EXPECT_EQ(net::CheckFileContent(row.rule, dir / L"f"), row.verdict);
    }
    // A central directory said to lie past the end record is no whole archive.
    std::string lying = zip;
    lying[lying.size() - 6] = static_cast<char>(0x7F);  // directory offset raised beyond the file
    WriteFileBytes(dir / L"f", lying);
    EXPECT_EQ(net::CheckFileContent(ContentRule::ZipArchive, dir / L"f"), ContentVerdict::CutShort);

    EXPECT_EQ(net::RuleForName(L"jei_1.12.2.JAR"), ContentRule::ZipArchive);
    EXPECT_EQ(net::RuleForName(L"pack.zip"), ContentRule::ZipArchive);
    EXPECT_EQ(net::RuleForName(L"Settingss.exe"), ContentRule::Executable);
    EXPECT_EQ(net::RuleForName(L"Update.ini"), ContentRule::Any);
    EXPECT_EQ(net::RuleForName(L"jar"), ContentRule::Any);
}

// ----- retry rules -----

TEST(RetryPolicy, TransientStatusesWaitsAndRetryAfter) {
    for (DWORD status : {408u, 429u, 500u, 502u, 503u, 504u}) EXPECT_TRUE(net::IsTransientStatus(status)) << status;
    for (DWORD status : {200u, 301u, 400u, 401u, 403u, 404u, 410u, 416u, 501u, 505u})
        EXPECT_FALSE(net::IsTransientStatus(status)) << status;

    struct Wait {
        int next;
        double jitter;
        ULONGLONG ms;
    };
    for (const Wait& w : {Wait{2, 0, 1000}, Wait{3, 0, 2000}, Wait{4, 0, 4000}, Wait{2, 1, 1200}, Wait{2, -1, 800},
                          Wait{4, 1, 4800}, Wait{4, -1, 3200}, Wait{3, 5, 2400}})
        EXPECT_EQ(net::BackoffMs(w.next, w.jitter), w.ms) << w.next << " " << w.jitter;

    SYSTEMTIME now{};
    now.wYear = 2026, now.wMonth = 12, now.wDay = 12, now.wHour = 18, now.wMinute = 0, now.wSecond = 0;
    struct After {
        const wchar_t* value;
        std::optional<ULONGLONG> ms;
    };
    const After afters[] = {
        {L"2", 2000},
        {L" 17 ", 17000},
        {L"0", 0},
        {L"120", net::kRetryAfterCapMs},
        {L"99999999999", net::kRetryAfterCapMs},
        {L"Sat, 12 Dec 2026 18:00:05 GMT", 5000},
        {L"Sat, 12 Dec 2026 17:59:00 GMT", 0},
        {L"Sat, 12 Dec 2026 19:00:00 GMT", net::kRetryAfterCapMs},
        {L"soon", std::nullopt},
        {L"", std::nullopt},
        {L"-3", std::nullopt},
    };
    for (const After& a : afters) EXPECT_EQ(net::ParseRetryAfter(a.value, now), a.ms) << WideToUtf8(a.value);
}

// The waits between attempts as a download meets them, one sequence of attempt ends per row: a
// lost connection (reset or closed, before the answer's headers or in the body) is asked again at
// once the first time, and waited for only when connections keep being lost without anything new.
TEST(RetryPolicy, WaitsAfterEachKindOfFailedAttempt) {
    using net::AttemptEnd;
    struct Step {
        AttemptEnd end;
        bool progressed;
        std::optional<ULONGLONG> retryAfterMs;
        bool again;
        ULONGLONG waitMs;
    };
    const auto Lost = AttemptEnd::ConnectionLost, Refused = AttemptEnd::Refused, Silent = AttemptEnd::Silent;
    struct Row {
        const char* name;
        std::vector<Step> steps;
    };
    const Row rows[] = {
        {"resets before the headers, nothing arrives",
         {{Lost, false, {}, true, 0}, {Lost, false, {}, true, 1000}, {Lost, false, {}, true, 2000}, {Lost, false, {}, false, 0}}},
        {"a body cut after some bytes each time resumes at once, without end",
         {{Lost, true, {}, true, 0}, {Lost, true, {}, true, 0}, {Lost, true, {}, true, 0}, {Lost, true, {}, true, 0},
          {Lost, true, {}, true, 0}, {Lost, true, {}, true, 0}}},
        {"a reset before the headers between bodies that move on is asked again at once",
         {{Lost, true, {}, true, 0}, {Lost, false, {}, true, 0}, {Lost, true, {}, true, 0}, {Lost, false, {}, true, 0},
          {Lost, true, {}, true, 0}}},
        {"a body that moves on starts the count of fruitless attempts again",
         {{Lost, false, {}, true, 0}, {Lost, false, {}, true, 1000}, {Lost, false, {}, true, 2000}, {Lost, true, {}, true, 0},
          {Lost, false, {}, true, 0}, {Lost, false, {}, true, 1000}, {Lost, false, {}, true, 2000}, {Lost, false, {}, false, 0}}},
        {"refusals wait the backoff",
         {{Refused, false, {}, true, 1000}, {Refused, false, {}, true, 2000}, {Refused, false, {}, true, 4000},
          {Refused, false, {}, false, 0}}},
        {"a refusal's Retry-After is its wait",
         {{Refused, false, 2000, true, 2000}, {Refused, false, 0, true, 0}, {Refused, false, {}, true, 4000}}},
        {"silence waits the backoff",
         {{Silent, false, {}, true, 1000}, {Silent, false, {}, true, 2000}, {Silent, false, {}, true, 4000},
          {Silent, false, {}, false, 0}}},
        {"a reset after a refusal is the first lost connection",
         {{Refused, false, {}, true, 1000}, {Lost, false, {}, true, 0}, {Lost, false, {}, true, 1000}, {Silent, false, {}, false, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        net::RetryState state;
        for (size_t i = 0; i < row.steps.size(); ++i) {
            SCOPED_TRACE("attempt " + std::to_string(i + 1));
            const Step& s = row.steps[i];
            const net::RetryStep step = net::NextRetry(state, s.end, s.progressed, s.retryAfterMs, 0.0);
            EXPECT_EQ(step.again, s.again);
            if (s.again) {
                EXPECT_EQ(step.waitMs, s.waitMs);
            }
        }
    }
}

TEST(TempFiles, ShortNamesThatAreNeverMods) {
    struct Row {
        const wchar_t* name;
        bool temp;
    };
    const Row rows[] = {
        {L"~qs1A2b3.part", true},           {L"~QS00000.PART", true},
        {L"jei.jar.1234-5678-9.download", true}, {L"a.1-2-3.download", true},
        {L"~qs1A2b3.jar", false},           {L"~qs1A2G3.part", false},
        {L"~qs1A2b34.part", false},         {L"jei.jar", false},
        {L"jei.jar.download", false},       {L"jei.jar.12-x-3.download", false},
        {L"mod-1-2-3.download.jar", false},
    };
    for (const Row& row : rows) EXPECT_EQ(net::IsTransferTempName(row.name), row.temp) << WideToUtf8(row.name);

    TempDir dir;
    {
        net::TempFile a(dir.Path()), b(dir.Path());
        ASSERT_TRUE(a.IsOpen());
        ASSERT_TRUE(b.IsOpen());
        EXPECT_NE(a.Path(), b.Path());
        EXPECT_EQ(ExtractFileName(a.Path()).size(), 13u);
        WriteFileBytes(dir / L"~qsABCDE.part", "left by a killed run");
        WriteFileBytes(dir / L"mod.jar.77-88-1.download", "left by an older version");
        WriteFileBytes(dir / L"mod.jar", "a mod");
        EXPECT_EQ(net::RemoveStaleTempFiles(dir.Path()), 2) << "the live temporaries are kept";
        EXPECT_TRUE(FileExists(a.Path()));
        EXPECT_TRUE(FileExists(b.Path()));
    }
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::wstring>{L"mod.jar"}) << "uncommitted temporaries are removed";
}

// ----- against the host -----

// Each test reads the host's log of its own requests.
class Transfer : public ::testing::Test {
protected:
    void SetUp() override { ClearHostLog(); }
};

// Findings of a run against a hostile host: a body cut without a length, a web page served as a
// mod, and a 404: nothing is stored, and what cannot mend itself is asked for once. (The cut
// body is asked for again at least as the budget allows; more where a reset was seen as a
// broken body that had moved forward, which is resumed.)
TEST_F(Transfer, WrongOrCutContentIsNeverStored) {
    TempDir dir;
    HostPut(L"t/cut.jar", ZipOfSize(800000), "nolengthcut");
    HostPut(L"t/portal.jar", "<html><body>Please log in</body></html>");
    HostPut(L"t/gone.jar", "", "404");
    struct Row {
        const wchar_t* name;
        std::set<DownloadFailure> failures;  // a reset is seen as a broken or as a short body
        size_t requests, requestsAtMost;
    };
    const Row rows[] = {
        {L"cut.jar", {DownloadFailure::Incomplete, DownloadFailure::ConnectionBroken}, 4, 64},
        {L"portal.jar", {DownloadFailure::WebPage}, 1, 1},
        {L"gone.jar", {DownloadFailure::HttpStatus}, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(WideToUtf8(row.name));
        const DownloadResult r = Download(Url(L"t/") + row.name, dir / row.name);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(row.failures.count(r.failure), 1u) << static_cast<int>(r.failure);
        const size_t asked = Asked("/t/" + WideToUtf8(row.name)).size();
        EXPECT_GE(asked, row.requests);
        EXPECT_LE(asked, row.requestsAtMost);
    }
    EXPECT_TRUE(FilesIn(dir.Path()).empty()) << "no file and no temporary";
}

// A 5 MB body reset at three random points arrives whole through ranged requests.
TEST_F(Transfer, BrokenBodiesResumeWhereTheyStopped) {
    const std::string body = ZipOfSize(5 * 1024 * 1024, 'r');
    HostPut(L"t/big.jar", body, "failfirst 3 reset");
    TempDir dir;
    int retries = 0;
    DownloadOptions options;
    options.onRetry = [&](int attempt) {
        EXPECT_EQ(attempt, retries + 2);
        ++retries;
    };
    const DownloadResult r = Download(Url(L"t/big.jar"), dir / L"big.jar", options);
    ASSERT_TRUE(r.ok) << static_cast<int>(r.failure);
    EXPECT_EQ(retries, 3);
    EXPECT_TRUE(ReadFileBytes(dir / L"big.jar") == body) << "byte-identical";
    const auto asked = Asked("/t/big.jar");
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0][3], "-");
    // A reset may take the bytes that were sent but not yet read, all of them even: the rest is
    // asked for from what arrived.
    long long last = 0;
    for (size_t i = 1; i < asked.size(); ++i) {
        SCOPED_TRACE(asked[i][3]);
        if (asked[i][3] == "-") {
            EXPECT_EQ(last, 0) << "nothing had arrived";
            continue;
        }
        ASSERT_EQ(asked[i][3].rfind("bytes=", 0), 0u);
        const long long from = std::stoll(asked[i][3].substr(6));
        EXPECT_GE(from, last);
        last = from;
    }
    EXPECT_GT(last, 0) << "the last request asked for the rest";
}

// A host that ignores the range, or whose file changed meanwhile (its ETag with it), sends the
// whole file again:
// the download starts over and is still exact.
TEST_F(Transfer, ResumeFallsBackToTheWholeFile) {
    struct Row {
        const wchar_t* name;
        std::string fault;
        std::string secondStatus;
    };
    const Row rows[] = {
        {L"norange.jar", "norange failfirst 1 short", "200"},
        {L"changed.jar", "changing failfirst 1 short", "200"},
    };
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(WideToUtf8(row.name));
        const std::string body = ZipOfSize(700000, 'c');
        HostPut(L"t/" + std::wstring(row.name), body, row.fault);
        const DownloadResult r = Download(Url(L"t/") + row.name, dir / row.name);
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(ReadFileBytes(dir / row.name) == body);
        const auto asked = Asked("/t/" + WideToUtf8(row.name));
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[1][3].rfind("bytes=", 0), 0u);
        EXPECT_EQ(asked[1][4], row.secondStatus);
    }
}

// 500s are asked four times in all, then one failure; the waits grow between them. Bodies that
// break before they bring anything are asked four times too (at once: the line broke, the host
// did not refuse).
TEST_F(Transfer, TransientFailuresAreTriedFourTimesInAll) {
    HostPut(L"t/always500.jar", "", "500");
    HostPut(L"t/always-reset.jar", ZipOfSize(300000), "breakat 0");
    HostPut(L"t/once503.jar", ZipOfSize(3000), "failfirst 1 503");
    TempDir dir;
    EXPECT_EQ(Download(Url(L"t/always500.jar"), dir / L"a.jar").failure, DownloadFailure::HttpStatus);
    EXPECT_EQ(Asked("/t/always500.jar").size(), 4u);
    const DownloadResult reset = Download(Url(L"t/always-reset.jar"), dir / L"b.jar");
    EXPECT_TRUE(reset.failure == DownloadFailure::ConnectionBroken || reset.failure == DownloadFailure::Incomplete);
    EXPECT_EQ(reset.attempts, 4);
    EXPECT_EQ(Asked("/t/always-reset.jar").size(), 4u);
    EXPECT_TRUE(Download(Url(L"t/once503.jar"), dir / L"c.jar").ok);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::wstring>{L"c.jar"});
}

// An attempt that brought new bytes and then broke is resumed at once and costs nothing of the
// budget; only attempts that got no further than the furthest before count. A host that ignores
// ranges starts every body over, so there only a body that gets further counts as progress.
TEST_F(Transfer, ProgressIsNotFailure) {
    // A waited retry would take at least 8 s here: a gap that long between two requests is a wait.
    SetRetryWaitScaleForTest(10.0);
    const std::string further = "100000,700000,1300000,1900000,2500000,3100000,3700000,-";
    struct Row {
        const wchar_t* name;
        std::string fault;
        bool ok;
        size_t requests;      // exactly, or at least when `ok` is false
        const char* laterStatus;  // the answer to every request after the first (each asks for the rest)
        double retryScale;        // the waits' scale: real ones where no wait may happen
    };
    const Row rows[] = {
        {L"further.jar", "breakat " + further, true, 8, "206", 10.0},
        {L"further-norange.jar", "norange breakat " + further, true, 8, "200", 10.0},
        // The first attempt moves the file forward, the four after it do not: one failure, soon.
        {L"same.jar", "breakat 300000", false, 5, "206", 0.02},
        {L"same-norange.jar", "norange breakat 300000", false, 5, "200", 0.02},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(WideToUtf8(row.name));
        SetRetryWaitScaleForTest(row.retryScale);
        const std::string body = ZipOfSize(4 * 1024 * 1024, 'p');
        HostPut(L"t/" + std::wstring(row.name), body, row.fault);
        TempDir dir;
        std::vector<int> retries;
        DownloadOptions options;
        options.onRetry = [&](int attempt) { retries.push_back(attempt); };
        const DownloadResult r = Download(Url(L"t/") + row.name, dir / row.name, options);
        const auto asked = Asked("/t/" + WideToUtf8(row.name));
        EXPECT_EQ(r.ok, row.ok) << static_cast<int>(r.failure);
        EXPECT_EQ(asked.size(), row.requests);
        EXPECT_EQ(static_cast<size_t>(r.attempts), asked.size());
        EXPECT_EQ(retries.size() + 1, asked.size()) << "one retry line per further attempt";
        for (size_t i = 0; i < retries.size(); ++i) EXPECT_EQ(retries[i], static_cast<int>(i) + 2);
        for (size_t i = 1; i < asked.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(asked[i][3].rfind("bytes=", 0), 0u) << asked[i][3];
            EXPECT_EQ(asked[i][4].rfind(row.laterStatus, 0), 0u) << asked[i][4];
            if (row.ok) EXPECT_LT(std::stoll(asked[i][1]) - std::stoll(asked[i - 1][1]), 8000) << "no wait between";
        }
        if (row.ok) {
            EXPECT_TRUE(ReadFileBytes(dir / row.name) == body) << "byte-identical";
        } else {
            EXPECT_TRUE(r.failure == DownloadFailure::ConnectionBroken || r.failure == DownloadFailure::Incomplete)
                << static_cast<int>(r.failure);
            EXPECT_TRUE(FilesIn(dir.Path()).empty());
        }
    }
    SetRetryWaitScaleForTest(0.02);
}

// A connection that the host resets or closes before it answers, like one it breaks in the body,
// is the line's doing: the request is sent again at once on a new connection.
TEST_F(Transfer, AConnectionLostBeforeTheAnswerIsAskedAgainAtOnce) {
    // A waited retry would take at least 8 s here: a gap that long between two requests is a wait.
    SetRetryWaitScaleForTest(10.0);
    struct Row {
        const wchar_t* name;
        const char* fault;
    };
    const Row rows[] = {
        {L"reset-before-answer.jar", "failfirst 1 resethead"},
        {L"closed-before-answer.jar", "failfirst 1 closehead"},
        {L"reset-in-body.jar", "failfirst 1 reset"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(WideToUtf8(row.name));
        const std::string body = ZipOfSize(300000, 'h');
        HostPut(L"t/" + std::wstring(row.name), body, row.fault);
        TempDir dir;
        const DownloadResult r = Download(Url(L"t/") + row.name, dir / row.name);
        EXPECT_TRUE(r.ok) << static_cast<int>(r.failure);
        EXPECT_TRUE(ReadFileBytes(dir / row.name) == body);
        const auto asked = Asked("/t/" + WideToUtf8(row.name));
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_LT(std::stoll(asked[1][1]) - std::stoll(asked[0][1]), 8000) << "no wait between";
        EXPECT_NE(asked[1][0], asked[0][0]) << "a new connection";
    }
    SetRetryWaitScaleForTest(0.02);
}

// A body that trickles is given up as stalled, attempt after attempt, whatever few bytes it
// brings; a slow but steady one arrives. (The stall window is a tenth of the real one here.)
TEST_F(Transfer, ATrickleIsAStallASlowSteadyLineFinishes) {
    net::SetStallRuleForTest({3000, 1024});
    HostPut(L"t/trickle.jar", ZipOfSize(20000), "trickle 400");
    HostPut(L"t/steady.jar", ZipOfSize(40000, 's'), "rate 4096");
    TempDir dir;
    const DownloadResult trickle = Download(Url(L"t/trickle.jar"), dir / L"trickle.jar");
    const DownloadResult steady = Download(Url(L"t/steady.jar"), dir / L"steady.jar");
    net::SetStallRuleForTest({});
    EXPECT_EQ(trickle.failure, DownloadFailure::NoAnswer);
    EXPECT_EQ(trickle.attempts, 4) << "a stalled attempt counts, although it brought bytes";
    const auto asked = Asked("/t/trickle.jar");
    ASSERT_EQ(asked.size(), 4u);
    for (size_t i = 1; i < asked.size(); ++i) EXPECT_EQ(asked[i][3].rfind("bytes=", 0), 0u) << "its bytes are kept";
    EXPECT_TRUE(steady.ok) << static_cast<int>(steady.failure);
    EXPECT_EQ(steady.attempts, 1);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::wstring>{L"steady.jar"});
}

// Redirects are followed, also to another path; a host that redirects in a loop is asked at
// most eleven times (ten redirects followed) and the download fails once, without a retry.
TEST_F(Transfer, RedirectsAreFollowedALoopEnds) {
    HostPut(L"t/moved.jar", "", "redirect /t/target.jar");
    HostPut(L"t/target.jar", ZipOfSize(5000));
    HostPut(L"t/loop.jar", "", "redirect");
    TempDir dir;
    const DownloadResult moved = Download(Url(L"t/moved.jar"), dir / L"moved.jar");
    EXPECT_TRUE(moved.ok) << static_cast<int>(moved.failure);
    EXPECT_EQ(ReadFileBytes(dir / L"moved.jar"), ZipOfSize(5000));
    int retries = 0;
    DownloadOptions options;
    options.onRetry = [&](int) { ++retries; };
    const DownloadResult loop = Download(Url(L"t/loop.jar"), dir / L"loop.jar", options);
    EXPECT_EQ(loop.failure, DownloadFailure::RedirectLoop);
    EXPECT_EQ(loop.attempts, 1);
    EXPECT_EQ(retries, 0);
    EXPECT_EQ(Asked("/t/loop.jar").size(), static_cast<size_t>(kMaxRedirects + 1));
    EXPECT_EQ(sync::FailureReasonLine(loop), L"Причина: сервер перенаправляет по кругу");
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::wstring>{L"moved.jar"});
}

// A download abandoned by its owner stores nothing, also when its body arrives later.
TEST_F(Transfer, AnAbandonedDownloadStoresNothing) {
    HostPut(L"t/late.jar", ZipOfSize(300000), "slow 300");
    TempDir dir;
    DownloadOptions options;
    options.cancel = std::make_shared<std::atomic<bool>>(false);
    DownloadResult r;
    std::thread t([&] { r = Download(Url(L"t/late.jar"), dir / L"late.jar", options); });
    ASSERT_TRUE(PumpUntil([&] { return Asked("/t/late.jar").size() == 1; }, 10000));
    options.cancel->store(true);
    t.join();
    EXPECT_EQ(r.failure, DownloadFailure::Cancelled);
    EXPECT_TRUE(FilesIn(dir.Path()).empty()) << "no file and no temporary";
}

// A 503 with Retry-After pauses every request to that host, from every thread, for that long.
TEST_F(Transfer, RetryAfterPausesTheWholeHost) {
    SetRetryWaitScaleForTest(1.0);
    net::HostPauses::ClearForTest();
    HostPut(L"t/busy.jar", ZipOfSize(2000), "failfirst 1 503 retryafter 2");
    HostPut(L"t/other.jar", ZipOfSize(2000));
    TempDir dir;
    DownloadResult first, second;
    std::thread a([&] { first = Download(Url(L"t/busy.jar"), dir / L"busy.jar"); });
    // The second download starts once the first has its 503.
    ASSERT_TRUE(PumpUntil([&] { return Asked("/t/busy.jar").size() == 1; }, 10000));
    PumpFor(300);
    std::thread b([&] { second = Download(Url(L"t/other.jar"), dir / L"other.jar"); });
    a.join();
    b.join();
    SetRetryWaitScaleForTest(0.02);
    EXPECT_TRUE(first.ok);
    EXPECT_TRUE(second.ok);
    const auto busy = Asked("/t/busy.jar"), other = Asked("/t/other.jar");
    ASSERT_EQ(busy.size(), 2u);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(busy[0][4], "503");
    const long long refused = std::stoll(busy[0][1]);
    EXPECT_GE(std::stoll(busy[1][1]) - refused, 1900) << "the file is asked again after the host's wait";
    EXPECT_GE(std::stoll(other[0][1]) - refused, 1900) << "other files wait too";
}

// A host that stops sending, or never answers, ends the attempt; every attempt fails the same
// way, so the download ends as one failure and stores nothing.
TEST_F(Transfer, SilentHostsEndTheTransfer) {
    net::SetTransferLimitsForTest({1500, 1500});
    HostPut(L"t/stall.jar", ZipOfSize(400000), "stall");
    HostPut(L"t/mute.jar", ZipOfSize(1000), "stallhead");
    TempDir dir;
    const DownloadResult stalled = Download(Url(L"t/stall.jar"), dir / L"stall.jar");
    const DownloadResult mute = Download(Url(L"t/mute.jar"), dir / L"mute.jar");
    net::SetTransferLimitsForTest({});
    EXPECT_EQ(stalled.failure, DownloadFailure::NoAnswer);
    EXPECT_EQ(stalled.attempts, 4);
    EXPECT_EQ(mute.failure, DownloadFailure::NoAnswer);
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

// A download that holds the window has a limit of its own, retries included: with the real
// stall limits, a host that never answers is given up when that limit passes.
TEST_F(Transfer, TotalLimitEndsEvenTheFirstAttempt) {
    HostPut(L"t/mute2.jar", ZipOfSize(1000), "stallhead");
    TempDir dir;
    DownloadOptions options;
    options.totalLimitMs = 2000;
    const DownloadResult r = Download(Url(L"t/mute2.jar"), dir / L"mute2.jar", options);
    EXPECT_EQ(r.failure, DownloadFailure::NoAnswer);
    EXPECT_EQ(r.attempts, 1);
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

// Cancelling (the program ends) ends a transfer that waits between its attempts at once.
TEST_F(Transfer, CancelEndsAWaitingTransfer) {
    SetRetryWaitScaleForTest(1.0);
    net::HostPauses::ClearForTest();
    HostPut(L"t/later.jar", ZipOfSize(1000), "failfirst 1 503 retryafter 50");
    TempDir dir;
    DownloadResult r;
    std::thread t([&] { r = Download(Url(L"t/later.jar"), dir / L"later.jar"); });
    ASSERT_TRUE(PumpUntil([&] { return Asked("/t/later.jar").size() == 1; }, 10000));
    PumpFor(200);
    net::CancelTransfers();
    t.join();
    net::ResumeTransfers();
    SetRetryWaitScaleForTest(0.02);
    net::HostPauses::ClearForTest();
    EXPECT_EQ(r.failure, DownloadFailure::Cancelled);
    EXPECT_EQ(r.attempts, 1);
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

// One client carries file after file over one connection, also after an error status whose
// body it did not need.
TEST_F(Transfer, AKeptClientReusesItsConnection) {
    TempDir dir;
    net::HttpClient client;
    DownloadOptions options;
    options.client = &client;
    HostPut(L"t/keep-missing.jar", "", "404");
    std::set<std::string> connections;
    for (int i = 0; i < 6; ++i) {
        const std::wstring name = L"keep" + std::to_wstring(i) + L".jar";
        HostPut(L"t/" + name, ZipOfSize(20000 + i));
        if (i == 3) EXPECT_FALSE(Download(Url(L"t/keep-missing.jar"), dir / L"missing.jar", options).ok);
        ASSERT_TRUE(Download(Url(L"t/") + name, dir / name, options).ok);
        EXPECT_EQ(ReadFileBytes(dir / name), ZipOfSize(20000 + i));
        connections.insert(Asked("/t/" + WideToUtf8(name)).at(0)[0]);
    }
    connections.insert(Asked("/t/keep-missing.jar").at(0)[0]);
    EXPECT_EQ(connections.size(), 1u);
}

// Any name that fits as a target fits as a temporary beside it.
TEST_F(Transfer, LongTargetNamesDownload) {
    TempDir dir;
    const std::wstring name = std::wstring(246, L'm') + L".jar";  // 250 characters
    HostPut(L"t/" + name, ZipOfSize(3000));
    const DownloadResult r = Download(Url(L"t/") + name, dir / name);
    EXPECT_TRUE(r.ok) << static_cast<int>(r.failure);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::wstring>{name});
}

}  // namespace
