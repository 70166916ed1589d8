// Downloads that know the size and SHA-256 of the file they fetch: a body that is not that file
// is never stored, and a file in place is replaced only by one that is.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "net/download.h"
#include "sync/transfer.h"
#include "test_support.h"
#include "util/handles.h"
#include "util/strings.h"

using namespace qs;
using namespace qs::test;

namespace {

std::wstring Url(const std::wstring& relative) { return HostUrl() + L"/" + relative; }

net::FileExpectation Expect(const std::string& bytes) {
    net::FileExpectation e;
    e.bytes = bytes.size();
    e.sha256 = crypto::Sha256Of(bytes).value();
    return e;
}

class VerifiedDownload : public ::testing::Test {
protected:
    void SetUp() override {
        SetRetryWaitScaleForTest(0.01);
        ClearHostLog();
    }
    void TearDown() override { SetRetryWaitScaleForTest(1.0); }
};

// A whole archive that is not the file the manifest means (a stale copy on the way, a mix-up on
// the host) is asked for once more past every cache, then refused; nothing is stored.
TEST_F(VerifiedDownload, AnotherFileIsAskedForOncePastTheCachesThenRefused) {
    const std::string served = ZipOfSize(4000, 'w'), meant = ZipOfSize(4000, 'x');
    HostPut(L"v/other.jar", served);
    struct Row {
        const char* name;
        net::FileExpectation expected;
    };
    net::FileExpectation sizeOnly, hashOnly;
    sizeOnly.bytes = served.size() - 1;
    hashOnly.sha256 = crypto::Sha256Of(meant).value();
    const Row rows[] = {{"size and hash", Expect(meant)}, {"size alone", sizeOnly}, {"hash alone", hashOnly}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClearHostLog();
        TempDir dir;
        DownloadOptions options;
        options.expected = row.expected;
        const DownloadResult r = Download(Url(L"v/other.jar"), dir / L"other.jar", options);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure, DownloadFailure::NotAsExpected);
        EXPECT_EQ(sync::FailureReasonLine(r), L"Причина: файл на сервере не совпадает с конфигом");
        EXPECT_TRUE(FilesIn(dir.Path()).empty()) << "no file and no temporary";
        const auto asked = HostRequests("/v/other.jar");
        ASSERT_EQ(asked.size(), 2u);
        // (The platform sends "Pragma: no-cache" with every fresh request; Cache-Control tells them apart.)
        ASSERT_EQ(asked[0].size(), 7u);
        EXPECT_EQ(asked[0][5], "-");
        ASSERT_EQ(asked[1].size(), 7u);
        EXPECT_EQ(asked[1][3], "-") << "asked whole again";
        EXPECT_EQ(asked[1][5], "no-cache");
        EXPECT_EQ(asked[1][6], "no-cache");
    }
}

// The hash follows the bytes in the temporary file: continued across a resumed body, started
// again with a body that starts over. Any slip makes the right file fail.
TEST_F(VerifiedDownload, TheRightFileArrivesThroughResumesAndRestarts) {
    struct Row {
        const char* name;
        std::string fault;
        bool resumed;  // a later request asks for a range and gets it
    };
    const Row rows[] = {
        {"plain", "", false},
        {"resumed three times", "failfirst 3 reset", true},
        {"a host that ignores ranges", "norange failfirst 1 short", false},
        {"a file that changed its validator", "changing failfirst 1 short", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClearHostLog();
        const std::string body = ZipOfSize(3 * 1024 * 1024 + 17, 'h');
        HostPut(L"v/resume.jar", body, row.fault);
        TempDir dir;
        DownloadOptions options;
        options.expected = Expect(body);
        const DownloadResult r = Download(Url(L"v/resume.jar"), dir / L"resume.jar", options);
        ASSERT_TRUE(r.ok) << static_cast<int>(r.failure);
        EXPECT_TRUE(ReadFileBytes(dir / L"resume.jar") == body);
        bool ranged = false, askedAgainPastCaches = false;
        for (const auto& asked : HostRequests("/v/resume.jar")) {
            ranged = ranged || asked[4] == "206";
            askedAgainPastCaches = askedAgainPastCaches || (asked.size() > 5 && asked[5] != "-");
        }
        EXPECT_EQ(ranged, row.resumed);
        EXPECT_FALSE(askedAgainPastCaches) << "the first whole body already had the right hash";
    }
}

TEST_F(VerifiedDownload, AnInvalidExpectationAsksForNothing) {
    HostPut(L"v/any.jar", ZipOfSize(1000));
    TempDir dir;
    DownloadOptions options;
    options.expected.invalid = true;
    const DownloadResult r = Download(Url(L"v/any.jar"), dir / L"any.jar", options);
    EXPECT_EQ(r.failure, DownloadFailure::NotAsExpected);
    EXPECT_TRUE(HostRequests("/v/any.jar").empty());
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

// A file in place that differs is replaced only by the verified new one; whatever goes wrong
// leaves it exactly as it was, and no temporary behind.
TEST_F(VerifiedDownload, ReplacesAFileOnlyWithTheVerifiedNewOne) {
    const std::string fresh = ZipOfSize(200000, 'n'), old = ZipOfSize(150000, 'o');
    struct Row {
        const char* name;
        std::string served, fault;
        bool heldOpen;  // another program holds the old file open
        bool ok;
        DownloadFailure failure;
    };
    const Row rows[] = {
        {"the new file arrives", fresh, "", false, true, DownloadFailure::None},
        {"the host has none", fresh, "404", false, false, DownloadFailure::HttpStatus},
        {"the host serves another file", ZipOfSize(200000, 'z'), "", false, false, DownloadFailure::NotAsExpected},
        {"the body always breaks at the same byte", fresh, "resetat 100000", false, false, DownloadFailure::ConnectionBroken},
        {"the old file is held open", fresh, "", true, false, DownloadFailure::TargetBusy},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::wstring target = dir / L"mod.jar";
        WriteFileBytes(target, old);
        HostPut(L"v/mod.jar", row.served, row.fault);
        FileHandle holder;
        if (row.heldOpen)  // as a running game holds its mods: read, shared for reading only
            holder.reset(CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        DownloadOptions options;
        options.expected = Expect(fresh);
        options.replaceExisting = true;
        const DownloadResult r = Download(Url(L"v/mod.jar"), target, options);
        holder.reset();
        EXPECT_EQ(r.ok, row.ok);
        if (row.failure == DownloadFailure::ConnectionBroken)
            EXPECT_TRUE(r.failure == DownloadFailure::ConnectionBroken || r.failure == DownloadFailure::Incomplete);
        else
            EXPECT_EQ(r.failure, row.failure);
        EXPECT_TRUE(ReadFileBytes(target) == (row.ok ? fresh : old)) << "replaced whole or not at all";
        EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::wstring>{L"mod.jar"}) << "no temporary stays";
        if (row.heldOpen) {
            EXPECT_EQ(sync::FailureReasonLine(r), L"Причина: файл занят другой программой");
        }
    }
    HostRemove(L"v/mod.jar");
}

}  // namespace

namespace {

// A body larger than it may be is never stored past its bound: a host serving 60 MB for an
// entry of 200,212 bytes (announced or not) leaves no temporary larger than the entry, and a
// download with a bound of its own stops at it.
TEST_F(VerifiedDownload, ABodyNeverGrowsPastItsBound) {
    const std::string huge(60u << 20, 'x');
    HostPut(L"v/huge.jar", huge);
    constexpr std::uint64_t kEntryBytes = 200212;
    struct Row {
        const char* name;
        std::string fault;
        std::uint64_t exact;  // the manifest's size (0: none)
        std::uint64_t most;   // the download's own bound (0: none)
        DownloadFailure failure;
        long long bound;
    };
    const Row rows[] = {
        {"announced larger than the entry", "", kEntryBytes, 0, DownloadFailure::NotAsExpected, kEntryBytes},
        {"no length, larger than the entry", "nolength", kEntryBytes, 0, DownloadFailure::NotAsExpected, kEntryBytes},
        {"announced larger than the bound", "", 0, 1u << 20, DownloadFailure::TooLarge, 1 << 20},
        {"no length, larger than the bound", "nolength", 0, 1u << 20, DownloadFailure::TooLarge, 1 << 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HostPut(L"v/huge.jar.fault", row.fault);
        TempDir dir;
        DownloadOptions options;
        if (row.exact) options.expected.bytes = row.exact;
        options.maxBodyBytes = row.most;
        DownloadResult r;
        const long long largest =
            LargestFileDuring(dir.Path(), [&] { r = Download(Url(L"v/huge.jar"), dir / L"huge.jar", options); });
        EXPECT_EQ(r.failure, row.failure);
        EXPECT_LE(largest, row.bound);
        EXPECT_TRUE(FilesIn(dir.Path()).empty()) << "no file and no temporary";
    }
    EXPECT_EQ(sync::FailureReasonLine(DownloadResult{false, DownloadFailure::TooLarge}),
              L"Причина: файл больше допустимого размера");
    HostRemove(L"v/huge.jar.fault");
    HostRemove(L"v/huge.jar");
}

}  // namespace
