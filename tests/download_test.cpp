/*
 * Tests DownloadFile, which fetches a URL from the local test host into a target path and can
 * report progress to a progress control. HostPut sets each body and adds a fault string that
 * shapes the host's answer. A hidden ProgressBar starts at range 77 and position 5, so a test can
 * tell whether a download touched it. The tests check that the result follows the host's answer
 * and that a failure leaves neither a target nor a temporary file. Refusals happen before any
 * transfer, nothing comes from a cache, and messages run during a transfer. Progress from another
 * thread goes through the bar's own thread, and only one of two writers to the same target
 * succeeds.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <thread>

#include "net/download.h"
#include "net/temp_files.h"
#include "test_support.h"
#include "util/all_in_one.h"
#include "util/files.h"
#include "util/strings.h"

#include <cstring>

using namespace qs;
using namespace qs::test;

namespace {

std::string Body(size_t size) { return ZipOfSize(size); }

class ProgressBar {
public:
    ProgressBar() {
        // The progress class has to be registered before CreateWindowExW can make PROGRESS_CLASSW
        // windows.
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&icc);
        // The popup parent is never shown; it only owns the bar, and destroying it in the
        // destructor also destroys the child.
        parent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 40, nullptr, nullptr, nullptr, nullptr);
        bar_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, 0, 0, 200, 20, parent_, nullptr, nullptr, nullptr);
        // 77 and 5 are marker values: a bar that still reads them was never updated.
        SendMessageW(bar_, PBM_SETRANGE32, 0, 77);
        SendMessageW(bar_, PBM_SETPOS, 5, 0);
    }
    ~ProgressBar() { DestroyWindow(parent_); }
    HWND Handle() const { return bar_; }
    int Pos() const { return static_cast<int>(SendMessageW(bar_, PBM_GETPOS, 0, 0)); }
    // With FALSE, PBM_GETRANGE returns the upper limit, which is what the tests compare.
    int Max() const { return static_cast<int>(SendMessageW(bar_, PBM_GETRANGE, FALSE, 0)); }

private:
    HWND parent_, bar_;
};

std::wstring Url(const std::wstring& relative) { return HostUrl() + L"/" + relative; }

}  // namespace

TEST(DownloadFile, HostAnswersDecideTheResultAndNoPartialFileStays) {
    struct Row {
        const char* name;
        size_t size;
        const char* fault;
        bool ok;
        // -1 means the bar's maximum is not checked for that row. 0 is the expected maximum when
        // the body is empty or comes with no length.
        int progressMax;  // what the bar shows as its maximum
    };
    const Row rows[] = {
        {"small", 1234, "", true, 1234},
        {"empty.bin", 0, "", true, 0},
        {"multi-block", 2500000, "", true, 2500000},
        {"not-found", 500, "404", false, -1},
        {"server-error", 500, "500", false, -1},
        {"short-body", 300000, "short", false, 300000},
        {"reset-mid-body", 2500000, "resetat 1200000", false, 2500000},
        {"no-length", 150000, "nolength", true, 0},
        {"slow", 200000, "slow 30", true, 200000},
    };
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Archives unless the row names another kind of file.
        const std::string rowName = row.name;
        // Names without a dot get ".jar", so "small" becomes "dl-small.jar" while "empty.bin"
        // keeps its own name.
        const std::wstring name = L"dl-" + Utf8ToWide(rowName) + (rowName.find('.') == std::string::npos ? L".jar" : L"");
        const std::string body = Body(row.size);
        HostPut(L"download/" + name, body, row.fault);
        // A fresh bar for each row, so one row's progress cannot carry into the next.
        ProgressBar bar;
        const std::wstring target = dir / name;
        EXPECT_EQ(DownloadFile(Url(L"download/" + name), target, bar.Handle()), row.ok);
        if (row.ok) {
            EXPECT_EQ(ReadFileBytes(target), body);
            // The position is only compared when there was a known length above zero.
            if (row.progressMax > 0) EXPECT_EQ(bar.Pos(), static_cast<int>(row.size));
        } else {
            EXPECT_FALSE(FileExists(target));
        }
        if (row.progressMax >= 0) EXPECT_EQ(bar.Max(), row.progressMax);
        EXPECT_GE(bar.Max(), 0);
    }
    // Failed transfers leave nothing behind, not even a temporary file.
    auto files = FilesIn(dir.Path());
    // Five rows succeed (small, empty.bin, multi-block, no-length, slow), so exactly their files
    // remain.
    EXPECT_EQ(files.size(), 5u);
    for (const auto& f : files) EXPECT_FALSE(net::IsTransferTempName(f)) << "leftover " << WideToUtf8(f);
}

TEST(DownloadFile, WithoutProgressBarTheSameRulesHold) {
    TempDir dir;
    HostPut(L"download/plain.jar", Body(4321));
    HostPut(L"download/gone.jar", "", "404");
    // Called without a bar, so progress reporting is optional.
    EXPECT_TRUE(DownloadFile(Url(L"download/plain.jar"), dir / L"plain.jar"));
    EXPECT_EQ(FileSizeOf(dir / L"plain.jar"), 4321);
    EXPECT_FALSE(DownloadFile(Url(L"download/gone.jar"), dir / L"gone.jar"));
    EXPECT_FALSE(FileExists(dir / L"gone.jar"));
}

TEST(DownloadFile, PreconditionsRefuseBeforeAnyTransfer) {
    TempDir dir;
    HostPut(L"download/pre.jar", Body(100));
    ProgressBar bar;
    // An existing target is left untouched and the bar is not touched.
    WriteFileBytes(dir / L"pre.jar", "player's own file");
    EXPECT_FALSE(DownloadFile(Url(L"download/pre.jar"), dir / L"pre.jar", bar.Handle()));
    EXPECT_EQ(ReadFileBytes(dir / L"pre.jar"), "player's own file");
    // The refused download with an existing target leaves the bar at its marker values.
    EXPECT_EQ(bar.Pos(), 5);
    EXPECT_EQ(bar.Max(), 77);
    // A missing folder: no file, no folder created.
    EXPECT_FALSE(DownloadFile(Url(L"download/pre.jar"), dir / L"missing\\pre.jar", bar.Handle()));
    EXPECT_FALSE(DirectoryExists(dir / L"missing"));
    // A host that does not answer at all.
    EXPECT_FALSE(DownloadFile(L"http://127.0.0.1:9/nothing", dir / L"nothing.jar"));
    EXPECT_FALSE(FileExists(dir / L"nothing.jar"));
    // Only the player's pre.jar is left; none of the three refusals created anything.
    EXPECT_EQ(FilesIn(dir.Path()).size(), 1u);
}

TEST(DownloadFile, EveryDownloadIsFreshNotFromACache) {
    TempDir dir;
    HostPut(L"download/Update", "[Update]\r\nlastversion=1\r\n");
    ASSERT_TRUE(DownloadFile(Url(L"download/Update"), dir / L"first.ini"));
    // Same URL, new content: the second file must hold the new body, not one saved from the first
    // request.
    HostPut(L"download/Update", "[Update]\r\nlastversion=2\r\n");
    ASSERT_TRUE(DownloadFile(Url(L"download/Update"), dir / L"second.ini"));
    EXPECT_EQ(ReadFileBytes(dir / L"second.ini"), "[Update]\r\nlastversion=2\r\n");
}

TEST(DownloadFile, WindowMessagesRunBetweenBlocksOnTheBarsThread) {
    TempDir dir;
    HostPut(L"download/slow-ui.jar", Body(640 * 1024), "slow 60");
    ProgressBar bar;
    int timerTicks = 0;
    HWND owner = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // A captureless lambda is needed to convert to TIMERPROC, so the counter is reached through a
    // static pointer.
    static int* ticks = nullptr;
    ticks = &timerTicks;
    SetTimer(owner, 1, 10, [](HWND, UINT, UINT_PTR, DWORD) { ++*ticks; });
    EXPECT_TRUE(DownloadFile(Url(L"download/slow-ui.jar"), dir / L"slow-ui.jar", bar.Handle()));
    KillTimer(owner, 1);
    DestroyWindow(owner);
    // The 10 ms timer belongs to this thread. More than 3 ticks during the slow transfer means
    // DownloadFile dispatched messages between blocks.
    EXPECT_GT(timerTicks, 3);
}

TEST(DownloadFile, ProgressFromAWorkerThreadReachesTheBarThroughItsOwnThread) {
    TempDir dir;
    HostPut(L"download/worker.jar", Body(2500000));
    ProgressBar bar;
    bool ok = false;
    DWORD workerThread = 0;
    std::thread worker([&] {
        workerThread = GetCurrentThreadId();
        ok = DownloadFile(Url(L"download/worker.jar"), dir / L"worker.jar", bar.Handle());
    });
    // The worker never waits for this thread: it ends while nothing here processes messages.
    worker.join();
    EXPECT_TRUE(ok);
    EXPECT_NE(workerThread, GetCurrentThreadId());
    // The bar still reads 5 after the worker has finished, so the updates were posted to this
    // thread's queue.
    EXPECT_EQ(bar.Pos(), 5);  // nothing applied yet: the updates wait in this thread's queue
    EXPECT_TRUE(PumpUntil([&] { return bar.Pos() == 2500000; }, 5000));
    EXPECT_EQ(bar.Max(), 2500000);
}

TEST(DownloadFile, TwoWritersOfOneTargetNeverBothSucceed) {
    TempDir dir;
    HostPut(L"download/twice.jar", Body(2000000), "slow 5");
    bool results[2] = {};
    std::thread a([&] { results[0] = DownloadFile(Url(L"download/twice.jar"), dir / L"twice.jar"); });
    std::thread b([&] { results[1] = DownloadFile(Url(L"download/twice.jar"), dir / L"twice.jar"); });
    a.join();
    b.join();
    // Both threads write the same target over a slowed body. Exactly one gets true, and the target
    // ends with the full body and no leftover temporary.
    EXPECT_EQ(results[0] + results[1], 1);
    EXPECT_EQ(ReadFileBytes(dir / L"twice.jar"), Body(2000000));
    EXPECT_EQ(FilesIn(dir.Path()).size(), 1u);
}

TEST(IsOnline, SeamForcesTheAnswer) {
    SetOnlineOverride(false);
    EXPECT_FALSE(IsOnline());
    SetOnlineOverride(true);
    EXPECT_TRUE(IsOnline());
    // std::nullopt removes the override so later tests see the real answer.
    SetOnlineOverride(std::nullopt);
}
