/*
 * Tests the turbo mode of the sync window at three levels: the dispatcher functions that hand
 * pending entries to free workers, the relay that paces progress-bar updates from a download
 * thread, and whole turbo runs against a test host. The dispatcher tests feed rows of pending
 * counts and busy flags into DispatchTick, DispatchAfterEnds and DispatchFinished, then compare
 * the resulting (worker, entry) hand-outs. The window tests publish a manifest and mod files with
 * fault strings through the fixture, run the check, tick the turbo box, and click sync. They then
 * pump messages until the end-of-download footer has been logged once more than before. Log lines
 * between the run's header and footer are sorted before comparing, because workers finish in any
 * order.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "sync/transfer.h"
#include "sync/turbo.h"
#include "sync_fixture.h"

using namespace qs;
using namespace qs::test;

namespace {

using Lines = std::vector<std::wstring>;
using Busy = std::array<bool, kTurboWorkerCount>;

// Flattens assignments into (worker, entry) pairs so that gtest can compare whole hand-out lists
// with EXPECT_EQ and print them on a mismatch.
std::vector<std::pair<int, int>> Pairs(const std::vector<WorkerAssignment>& v) {
    std::vector<std::pair<int, int>> out;
    for (const auto& a : v) out.emplace_back(a.worker, a.entry);
    return out;
}

TEST(TurboDispatcher, HandsOutFromTheLastEntryToFreeWorkersInNumberOrder) {
    struct Row {
        const char* name;
        int pending;
        Busy busy;
        std::vector<std::pair<int, int>> handed;  // (worker, entry)
        int pendingAfter;
    };
    // Each row is checked on its own; for example, in "freed workers 2 and 4", pending 7 with only
    // workers 2 and 4 free gives entry 7 to worker 2 and entry 6 to worker 4, which leaves 5
    // pending.
    const Row rows[] = {
        {"three entries: workers 1 to 3 get entries 3, 2, 1", 3, {}, {{1, 3}, {2, 2}, {3, 1}}, 0},
        {"twelve entries: five workers get entries 12 to 8", 12, {}, {{1, 12}, {2, 11}, {3, 10}, {4, 9}, {5, 8}}, 7},
        {"freed workers 2 and 4 get the next two", 7, {true, false, true, false, true}, {{2, 7}, {4, 6}}, 5},
        {"one freed worker", 5, {true, true, true, true, false}, {{5, 5}}, 4},
        {"all busy", 4, {true, true, true, true, true}, {}, 4},
        {"nothing pending", 0, {}, {}, 0},
        {"one entry left, lowest free worker", 1, {false, true, false, true, true}, {{1, 1}}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // DispatchTick takes pending by reference and lowers it once per hand-out, so a copy is
        // passed and checked afterwards.
        int pending = row.pending;
        EXPECT_EQ(Pairs(DispatchTick(pending, row.busy)), row.handed);
        EXPECT_EQ(pending, row.pendingAfter);
    }
}

// The hand-over as the window makes it when it handles end messages: the workers whose end
// messages came in one burst are all free first, then the lowest-numbered free worker takes the
// next entry (the pending count downward), whatever order the ends came in.
TEST(TurboDispatcher, EndsInOneBurstAreServedInNumberOrder) {
    struct Row {
        const char* name;
        int pending;
        Busy busy;               // before the burst
        std::vector<int> ended;  // the burst's end messages, in the order they came
        std::vector<std::pair<int, int>> handed;  // (worker, entry)
        int pendingAfter;
        Busy busyAfter;
    };
    // In "three end, two entries left", the ends 5, 1 and 3 free those workers; worker 1 then
    // takes entry 2 and worker 3 takes entry 1, while worker 5 finds nothing and stays free, shown
    // as false in fifth place of busyAfter.
    const Row rows[] = {
        {"one end", 9, {true, true, true, true, true}, {3}, {{3, 9}}, 8, {true, true, true, true, true}},
        {"workers 4 then 2 end: 2 takes the first entry", 9, {true, true, true, true, true}, {4, 2}, {{2, 9}, {4, 8}}, 7,
         {true, true, true, true, true}},
        {"all five end in reverse order", 12, {true, true, true, true, true}, {5, 4, 3, 2, 1},
         {{1, 12}, {2, 11}, {3, 10}, {4, 9}, {5, 8}}, 7, {true, true, true, true, true}},
        {"three end, two entries left: the two lowest get them", 2, {true, true, true, true, true}, {5, 1, 3},
         {{1, 2}, {3, 1}}, 0, {true, true, true, true, false}},
        {"an end beside an idle worker: the idle one, lower, goes first", 6, {true, false, true, true, true}, {4},
         {{2, 6}, {4, 5}}, 4, {true, true, true, true, true}},
        {"ends with nothing pending free the workers only", 0, {true, true, false, true, false}, {2, 1}, {}, 0,
         {false, false, false, true, false}},
        {"an end message twice in one burst counts once", 3, {true, true, true, true, true}, {2, 2}, {{2, 3}}, 2,
         {true, true, true, true, true}},
        {"a number out of range is no worker", 3, {true, true, true, true, true}, {0, 6}, {}, 3,
         {true, true, true, true, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int pending = row.pending;
        // busy is in-out as well: ended workers are cleared, and workers handed an entry are set
        // again.
        Busy busy = row.busy;
        EXPECT_EQ(Pairs(DispatchAfterEnds(pending, busy, row.ended)), row.handed);
        EXPECT_EQ(pending, row.pendingAfter);
        EXPECT_EQ(busy, row.busyAfter);
    }
}

TEST(TurboDispatcher, TwelveEntriesTickByTick) {
    // Workers end in a fixed pattern before each tick; every entry is handed out once, last to
    // first, each to the lowest-numbered free worker.
    int pending = 12;
    Busy busy{};
    std::vector<std::pair<int, int>> handed;
    // Traced: tick 1 gives 12 to 8 to workers 1 to 5 (7 left); workers 2 and 4 end and take 7 and
    // 6; worker 1 takes 5; nothing ends before tick 4; workers 3, 5 and 2 end and are served as 2,
    // 3, 5 with entries 4, 3, 2; finally worker 4 takes 1.
    const std::vector<std::vector<int>> endingBeforeTick = {{}, {2, 4}, {1}, {}, {3, 5, 2}, {4}};
    for (const auto& ending : endingBeforeTick) {
        // Worker numbers are 1-based, while array slots are 0-based.
        for (int w : ending) busy[static_cast<size_t>(w - 1)] = false;
        for (const auto& a : DispatchTick(pending, busy)) {
            EXPECT_FALSE(busy[static_cast<size_t>(a.worker - 1)]);
            // The test, not DispatchTick, marks the worker busy, so a worker handed two entries
            // without ending would trip the check above.
            busy[static_cast<size_t>(a.worker - 1)] = true;
            handed.emplace_back(a.worker, a.entry);
        }
    }
    EXPECT_EQ(handed, (std::vector<std::pair<int, int>>{{1, 12}, {2, 11}, {3, 10}, {4, 9}, {5, 8}, {2, 7}, {4, 6},
                                                         {1, 5}, {2, 4}, {3, 3}, {5, 2}, {4, 1}}));
    EXPECT_EQ(pending, 0);
    // DispatchFinished needs no pending entries and no busy worker; all five workers are still
    // marked busy after the last tick.
    EXPECT_FALSE(DispatchFinished(pending, busy)) << "workers still running";
    EXPECT_TRUE(DispatchFinished(pending, Busy{}));
    EXPECT_FALSE(DispatchFinished(1, Busy{}));
}

// A download on another thread moves the bar at a steady pace, and every update reaches the bar
// before anything that thread posts after the download.
TEST(BarRelay, UpdatesArePacedAndAllArriveBeforeLaterPosts) {
    // The body is 2 MiB, so a bar counted in bytes ends at 2097152.
    const size_t size = 2 * 1024 * 1024;
    std::string body(size, 'r');
    HostPut(L"dist/relay-test.bin", body, "slow 15");  // 32 pieces, about half a second
    HWND owner = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 40, nullptr, nullptr, nullptr, nullptr);
    HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, 0, 0, 200, 20, owner, nullptr, nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    // These are static because the subclass procedure is a captureless lambda converted to a
    // function pointer; they are reset here so that a repeated run starts from zero.
    static int steps = 0;
    static LRESULT atMarker = -1;
    steps = 0;
    atMarker = -1;
    SetWindowSubclass(
        bar,
        [](HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) -> LRESULT {
            if (m == PBM_DELTAPOS) ++steps;
            // The marker comes through the same queue after every update the download thread sent
            // or posted before it, so the position read here shows everything that had arrived.
            if (m == WM_APP + 7) atMarker = SendMessageW(h, PBM_GETPOS, 0, 0);
            return DefSubclassProc(h, m, w, l);
        },
        1, 0);
    TempDir dir;
    bool ok = false;
    const ULONGLONG start = GetTickCount64();
    // DownloadFile runs off the UI thread, so its bar updates cross threads; the marker is posted
    // only after DownloadFile returns.
    std::thread worker([&] {
        ok = DownloadFile(HostUrl() + L"/dist/relay-test.bin", dir / L"relay-test.bin", bar);
        PostMessageW(bar, WM_APP + 7, 0, 0);
    });
    // Pumping this thread's messages delivers both the bar updates and the marker, for up to 20
    // seconds.
    ASSERT_TRUE(PumpUntil([&] { return atMarker >= 0; }, 20000));
    worker.join();
    const ULONGLONG took = GetTickCount64() - start;
    EXPECT_TRUE(ok);
    // The position equals the byte count only if no update was still queued behind the marker.
    EXPECT_EQ(atMarker, static_cast<LRESULT>(size)) << "every step was on the bar before the later post";
    // At most one update per kBarUpdateIntervalMs of elapsed time, plus two of slack for the first
    // and last update.
    EXPECT_LE(steps, static_cast<int>(took / kBarUpdateIntervalMs) + 2) << "paced, not one per piece";
    EXPECT_GE(steps, 1);
    // Destroying the owner also destroys its child bar.
    DestroyWindow(owner);
}

// Fixture for whole turbo runs; runStart and reportsBefore are taken at the start so that log
// searches and report counts cover only the current run.
class TurboTest : public SyncWindowTest {
protected:
    // Writes a modlist naming each file in order and uploads each body filled with a letter picked
    // from 'a' by index modulo 20. It then runs the check and requires every name to be missing,
    // so the run has names.size() entries.
    void Publish(const std::vector<std::wstring>& names, size_t bytes, const std::string& fault) {
        std::string ini = "[modlist]\r\nCount=" + std::to_string(names.size()) + "\r\n";
        for (size_t i = 0; i < names.size(); ++i) {
            ini += "mod" + std::to_string(i + 1) + "=" + WideToUtf8(names[i]) + "\r\n";
            PutMod(names[i], Body(bytes, static_cast<char>('a' + i % 20)), fault);
        }
        PutManifest(ini);
        window->OnCheckClick();
        ASSERT_EQ(window->LastCheck->missing.size(), names.size());
    }
    void StartTurbo() {
        SetCheck(window->turboCheck, true);
        runStart = Log().size();
        reportsBefore = CountLines(L"======Завершение загрузки=======");
        window->OnSyncClick();
    }
    // Returns true once a new footer line has been logged since the run started; the default
    // timeout is 60 seconds.
    bool WaitForReport(DWORD timeoutMs = 60000) {
        return PumpUntil([&] { return CountLines(L"======Завершение загрузки=======") > reportsBefore; }, timeoutMs);
    }
    Lines SortedEntryLines() const {
        Lines lines = LogFrom(runStart);
        auto head = std::find(lines.begin(), lines.end(), L"============Загрузка============");
        auto end = std::find(lines.begin(), lines.end(), L"======Завершение загрузки=======");
        // If the header is missing, the range starts at the footer and so is empty.
        Lines out(head == lines.end() ? end : head + 1, end);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::wstring VolumeLine() const {
        Lines lines = LogFrom(runStart);
        auto it = std::find(lines.begin(), lines.end(), L"======Завершение загрузки=======");
        // The volume summary sits two lines below the footer; an empty string means the footer or
        // that line is absent.
        return it != lines.end() && it + 2 < lines.end() ? *(it + 2) : L"";
    }
    static PBRANGE Range(HWND bar) {
        PBRANGE r{};
        // With wParam FALSE the call still fills both limits into r.
        SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&r));
        return r;
    }
    size_t runStart = 0;
    size_t reportsBefore = 0;
};

// The first tick of a run with three entries starts workers 1, 2 and 3 with entries 3, 2 and 1;
// workers 4 and 5 and their progress bars stay untouched.
TEST_F(TurboTest, ThreeEntriesUseTheFirstThreeWorkers) {
    Publish({L"t1.jar", L"t2.jar", L"t3.jar"}, 640 * 1024, "slow 60");
    // A range of 77 on every bar lets the untouched bars 4 and 5 be told apart after the run.
    for (int n = 1; n <= 5; ++n) SendMessageW(window->ProgressBar(n), PBM_SETRANGE32, 0, 77);
    StartTurbo();
    // Waits until the first tick has filled worker 1's slot.
    ASSERT_TRUE(PumpUntil([&] { return window->workerSlots[0] != nullptr; }, 5000));
    for (int w = 1; w <= 3; ++w) {
        SCOPED_TRACE(w);
        ASSERT_NE(window->workerSlots[static_cast<size_t>(w - 1)], nullptr);
        // Worker w holds entry 4 - w: worker 1 gets 3, worker 2 gets 2, worker 3 gets 1.
        EXPECT_EQ(window->workerSlots[static_cast<size_t>(w - 1)]->entry, 4 - w);
        EXPECT_EQ(window->workerSlots[static_cast<size_t>(w - 1)]->target, Version() + L"t" + std::to_wstring(4 - w) + L".jar");
    }
    EXPECT_EQ(window->workerSlots[3], nullptr);
    EXPECT_EQ(window->workerSlots[4], nullptr);
    // All three entries were taken in that one tick.
    EXPECT_EQ(window->PendingCount, 0);
    // All five bars are shown at the start of the run, even though only three will move.
    for (int n = 1; n <= 5; ++n) EXPECT_TRUE(HasStyle(window->ProgressBar(n), WS_VISIBLE)) << n;
    ASSERT_TRUE(WaitForReport());
    for (int w = 1; w <= 3; ++w) {
        // Each used bar's range is set to the file size, 655360 bytes, and the bar ends at that
        // value.
        EXPECT_EQ(Range(window->ProgressBar(w)).iHigh, 640 * 1024) << w;
        EXPECT_EQ(SendMessageW(window->ProgressBar(w), PBM_GETPOS, 0, 0), 640 * 1024) << "every step shown, " << w;
    }
    for (int w = 4; w <= 5; ++w) {
        EXPECT_EQ(Range(window->ProgressBar(w)).iHigh, 77) << w;
        EXPECT_EQ(SendMessageW(window->ProgressBar(w), PBM_GETPOS, 0, 0), 0) << w;
    }
    // 3 × 640 Kb = 1920 Kb.
    EXPECT_EQ(VolumeLine(), L"Объем загруженых файлов(3 из 3): 1920 Кб");
}

// Watches the worker slots at every message this thread takes from its queue, so that no
// hand-out between two messages goes unseen.
struct SlotWatch {
    static inline MainWindow* window = nullptr;
    static inline std::array<TurboJob*, 5> seen{};
    static inline std::array<int, 5> seenNumber{};
    static inline std::vector<std::pair<int, int>> handed;  // (worker, entry) in the order seen
    static void Look() {
        for (size_t w = 0; w < 5; ++w) {
            TurboJob* slot = window->workerSlots[w].get();
            // Comparing the entry number as well as the pointer catches a new job placed at the
            // address of the one just freed.
            if (slot && (slot != seen[w] || slot->entry != seenNumber[w])) handed.emplace_back(static_cast<int>(w) + 1, slot->entry);
            seen[w] = slot;
            seenNumber[w] = slot ? slot->entry : 0;
        }
    }
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        // A negative code must be passed on untouched, and the hook does nothing while window is
        // null.
        if (code >= 0 && window) Look();
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
};

// Twelve entries: five workers at the first tick (entries 12 to 8), and each later entry to a
// worker whose slot was emptied, from the last entry to the first.
TEST_F(TurboTest, TwelveEntriesAreHandedOutLastToFirst) {
    std::vector<std::wstring> names;
    for (int i = 1; i <= 12; ++i) names.push_back(L"w" + std::to_wstring(i) + L".jar");
    // Small bodies with a slow fault keep the workers busy long enough for later hand-outs to
    // happen one at a time.
    Publish(names, 256 * 1024, "slow 40");
    SlotWatch::window = window.get();
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, SlotWatch::Hook, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    StartTurbo();
    const bool ended = WaitForReport();
    // Unhooking before the assert means a timeout does not leave the hook reading a window that is
    // about to go.
    UnhookWindowsHookEx(hook);
    SlotWatch::window = nullptr;
    ASSERT_TRUE(ended);

    ASSERT_GE(SlotWatch::handed.size(), 5u);
    using Handed = std::vector<std::pair<int, int>>;
    // The first five recorded hand-outs belong to the first tick.
    const Handed firstTick(SlotWatch::handed.begin(), SlotWatch::handed.begin() + 5);
    EXPECT_EQ(firstTick, (Handed{{1, 12}, {2, 11}, {3, 10}, {4, 9}, {5, 8}}));
    std::vector<int> order;
    for (const auto& h : SlotWatch::handed) order.push_back(h.second);
    // Every entry was seen exactly once and in descending order, whichever worker took it.
    EXPECT_EQ(order, (std::vector<int>{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    // 12 × 256 Kb = 3072 Kb.
    EXPECT_EQ(VolumeLine(), L"Объем загруженых файлов(12 из 12): 3072 Кб");
}

// Every effect of every worker is applied before the run's report; the report comes once.
TEST_F(TurboTest, MixedRunCountsEveryWorkerAndEndsOnce) {
    struct Row {
        std::wstring name;
        size_t bytes;
        std::string fault;
    };
    // Plain files are mixed with fault strings passed to the test host; dup.jar is listed twice,
    // so two workers fetch the same name.
    const std::vector<Row> rows = {
        {L"ok1.jar", 1536, ""},      {L"nf.jar", 10, "404"},       {L"ok2.jar", 2560, ""},       {L"srv.jar", 10, "500"},
        {L"short.jar", 300000, "breakat 150000"}, {L"reset.jar", 300000, "resetat 0"}, {L"dup.jar", 700000, "slow 20"},
        {L"dup.jar", 700000, "slow 20"}, {L"late.jar", 100, ""},   {L"nolen.jar", 3000, "nolength"}, {L"small.jar", 512, ""},
    };
    std::string ini = "[modlist]\r\nCount=" + std::to_string(rows.size()) + "\r\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        ini += "mod" + std::to_string(i + 1) + "=" + WideToUtf8(rows[i].name) + "\r\n";
        PutMod(rows[i].name, Body(rows[i].bytes, 'k'), rows[i].fault);
    }
    ini += "[dellist]\r\nCount=1\r\nmod1=del.jar\r\n";
    WriteFileBytes(Version() + L"del.jar", "old");
    PutManifest(ini);
    window->OnCheckClick();
    ASSERT_EQ(window->LastCheck->missing.size(), rows.size());
    // Written after the check, so late.jar was counted as missing but already exists when its
    // worker tries to place it; it is reported as a failure.
    WriteFileBytes(Version() + L"late.jar", "placed by hand");
    WriteFileBytes(Mods() + L"ok1.jar", "loose copy");  // turbo leaves loose copies alone

    StartTurbo();
    // The window stays disabled while the run is in progress.
    EXPECT_FALSE(IsWindowEnabled(window->Handle()));
    ASSERT_TRUE(WaitForReport());
    // Extra pumping lets anything posted after the report arrive before the state checks below.
    PumpFor(300);

    Lines expected = {L"[T]  ! Ошибка загрузки: dup.jar", L"[T]  ! Ошибка загрузки: late.jar", L"[T]  ! Ошибка загрузки: nf.jar",
                      L"[T] Причина: сервер ответил HTTP 404", L"[T] Причина: файл с таким именем уже есть в папке",
                      L"[T] Причина: файл с таким именем уже есть в папке", L"[T] Успешно: dup.jar",
                      L"[T] Успешно: nolen.jar", L"[T] Успешно: ok1.jar", L"[T] Успешно: ok2.jar", L"[T] Успешно: small.jar"};
    // The lines for retried failures are built by fixture helpers and added to the plain lines.
    for (const Lines& failed : {FailedFourTimes(L"srv.jar", L"сервер ответил HTTP 500"),
                                FailedAfter(5, L"short.jar", L"файл получен не полностью"),
                                FailedFourTimes(L"reset.jar", L"соединение разорвано")})
        expected.insert(expected.end(), failed.begin(), failed.end());
    // Both sides go through EitherCutReason before sorting, so they are compared in the same form.
    expected = EitherCutReason(expected);
    std::sort(expected.begin(), expected.end());
    Lines seen = EitherCutReason(SortedEntryLines());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, expected);
    // 684 (700000 bytes) + 3 + 2 + 2 + 0.
    EXPECT_EQ(VolumeLine(), L"Объем загруженых файлов(5 из 11): 691 Кб");
    // Only one report appears, even with eleven entries and several failures.
    EXPECT_EQ(CountLines(L"======Завершение загрузки======="), 1u);
    EXPECT_FALSE(window->dispatchTimer.enabled);
    // Of the two dup.jar workers only one placed its copy, and that copy is complete.
    EXPECT_EQ(ReadFileBytes(Version() + L"dup.jar"), Body(700000, 'k')) << "one whole copy";
    EXPECT_EQ(ReadFileBytes(Version() + L"late.jar"), "placed by hand");
    EXPECT_EQ(ReadFileBytes(Mods() + L"ok1.jar"), "loose copy");
    EXPECT_EQ(ReadFileBytes(Version() + L"ok1.jar"), Body(1536, 'k'));
    // Each failed download leaves no file under its name.
    for (const wchar_t* gone : {L"nf.jar", L"srv.jar", L"short.jar", L"reset.jar"})
        EXPECT_FALSE(FileExists(Version() + gone)) << WideToUtf8(gone);
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((Version() + L"*.download").c_str(), &fd);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << "no temporary file is left";
    if (find != INVALID_HANDLE_VALUE) FindClose(find);

    // At the end every bar is hidden and the window is enabled again.
    for (int n = 1; n <= 5; ++n) EXPECT_FALSE(HasStyle(window->ProgressBar(n), WS_VISIBLE)) << n;
    EXPECT_TRUE(IsWindowEnabled(window->Handle()));
    EXPECT_TRUE(IsWindowVisible(dialog->Handle())) << "then the cleanup dialog";
}

// A long name (a plain file name of 210 characters) is reported whole, by a worker as by the
// sequential run, when its download fails and when it succeeds.
TEST_F(TurboTest, LongNamesAreReportedWholeInBothModes) {
    // Each mode uses its own stem so that the second pass's names never match files from the
    // first.
    for (const bool turbo : {true, false}) {
        SCOPED_TRACE(turbo ? "turbo" : "sequential");
        const std::wstring stem = turbo ? L"t" : L"s";
        // The name is 1 + 240 + 4 = 245 characters long.
        const std::wstring missing = stem + std::wstring(240, L'm') + L".jar";
        const std::wstring present = stem + std::wstring(240, L'p') + L".jar";
        // Only present is uploaded; the expected lines show missing failing with HTTP 404.
        PutManifest("[modlist]\r\nCount=2\r\nmod1=" + WideToUtf8(missing) + "\r\nmod2=" + WideToUtf8(present) + "\r\n");
        PutMod(present, Body(100));
        window->OnCheckClick();
        ASSERT_EQ(window->LastCheck->missing.size(), 2u);
        SetCheck(window->turboCheck, turbo);
        runStart = Log().size();
        reportsBefore = CountLines(L"======Завершение загрузки=======");
        window->OnSyncClick();
        ASSERT_TRUE(WaitForReport());
        EXPECT_EQ(SortedEntryLines(), (Lines{L"[T]  ! Ошибка загрузки: " + missing, L"[T] Причина: сервер ответил HTTP 404",
                                             L"[T] Успешно: " + present}));
        // Removing the uploaded file keeps the host limited to the next pass's own names.
        HostRemove(L"dist/mods3/" + present);
    }
}

// One entry: the run ends at the first tick after its worker's slot was emptied, once.
TEST_F(TurboTest, OneEntryEndsOnceAfterItsWorker) {
    Publish({L"one.jar"}, 2048, "");
    StartTurbo();
    ASSERT_TRUE(WaitForReport());
    // The worker's slot is already empty when the report is out.
    EXPECT_EQ(window->workerSlots[0], nullptr);
    EXPECT_FALSE(window->dispatchTimer.enabled);
    PumpFor(200);
    window->OnDispatchTick();  // a stray tick after the end changes nothing
    EXPECT_EQ(CountLines(L"======Завершение загрузки======="), 1u);
    // The 2048 bytes are shown as 2 Кб.
    EXPECT_EQ(VolumeLine(), L"Объем загруженых файлов(1 из 1): 2 Кб");
}

// A worker holds no pointer to the window: a window destroyed mid-run leaves its workers to end
// their entries on their own, and the posts to the gone window are dropped.
TEST_F(TurboTest, WindowGoingAwayMidRunIsSafe) {
    Publish({L"g1.jar", L"g2.jar"}, 256 * 1024, "slow 50");
    StartTurbo();
    // A filled slot 2 means both entries have been handed out.
    ASSERT_TRUE(PumpUntil([&] { return window->workerSlots[1] != nullptr; }, 5000));
    CancelAnimations();
    dialog.reset();
    // From here on, the messages the workers post to the window's handle have no window to reach.
    window.reset();
    // The workers finish against a window that is gone.
    EXPECT_TRUE(PumpUntil([&] { return FileExists(Version() + L"g1.jar") && FileExists(Version() + L"g2.jar"); }, 20000));
    // g1.jar was the first published name, so its body is filled with 'a'.
    EXPECT_EQ(ReadFileBytes(Version() + L"g1.jar"), Body(256 * 1024, 'a'));
}

}  // namespace
