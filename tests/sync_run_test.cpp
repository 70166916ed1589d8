#include <gtest/gtest.h>

#include <set>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sync/run.h"
#include "game_test_support.h"
#include "sync_fixture.h"
#include "util/handles.h"

using namespace qs;
using namespace qs::test;

namespace {

using Lines = std::vector<std::wstring>;

// One manifest entry of a run: what the host serves for it and what the run makes of it.
struct Entry {
    std::wstring name;
    size_t bytes;       // served body (0 with a fault that serves nothing useful)
    std::string fault;  // the host's misbehaviour for it
    bool obtained;      // counted in the run
};

class RunTest : public SyncWindowTest {
protected:
    // Publishes the entries and runs the check over them.
    void CheckEntries(const std::vector<Entry>& entries, const std::vector<std::wstring>& removable = {}) {
        std::string ini = "[modlist]\r\nCount=" + std::to_string(entries.size()) + "\r\n";
        for (size_t i = 0; i < entries.size(); ++i) {
            ini += "mod" + std::to_string(i + 1) + "=" + WideToUtf8(entries[i].name) + "\r\n";
            PutMod(entries[i].name, Body(entries[i].bytes, static_cast<char>('a' + i % 20)), entries[i].fault);
        }
        ini += "[dellist]\r\nCount=" + std::to_string(removable.size()) + "\r\n";
        for (size_t i = 0; i < removable.size(); ++i) {
            ini += "mod" + std::to_string(i + 1) + "=" + WideToUtf8(removable[i]) + "\r\n";
            WriteFileBytes(Version() + removable[i], "old");
        }
        PutManifest(ini);
        window->OnCheckClick();
        ASSERT_EQ(window->LastCheck->missing.size(), entries.size());
    }
    // Runs sequentially (the handler returns at the end of the run).
    void RunSequential() {
        SetCheck(window->turboCheck, false);
        runStart = Log().size();
        window->OnSyncClick();
    }
    // Starts a turbo run and waits for its end.
    bool RunTurbo(DWORD timeoutMs = 60000) {
        SetCheck(window->turboCheck, true);
        runStart = Log().size();
        const size_t reports = CountLines(L"======Завершение загрузки=======");
        window->OnSyncClick();
        return PumpUntil([&] { return CountLines(L"======Завершение загрузки=======") > reports; }, timeoutMs);
    }
    // The run's report lines (the last three), with the elapsed time checked and replaced by "E".
    Lines Report() const {
        Lines lines = LogFrom(runStart);
        auto it = std::find(lines.begin(), lines.end(), L"======Завершение загрузки=======");
        if (it == lines.end()) return {};
        Lines report(it, std::min(lines.end(), it + 3));
        if (report.size() > 1 && report[1].rfind(L"Прошло времени: ", 0) == 0) {
            const std::wstring t = report[1].substr(16);
            EXPECT_TRUE(t.size() >= 7 && t[t.size() - 3] == L':' && t[t.size() - 6] == L':') << WideToUtf8(t);
            report[1] = L"Прошло времени: E";
        }
        return report;
    }
    // The per-entry lines of the run (between its header and its report).
    Lines EntryLines() const {
        Lines lines = LogFrom(runStart);
        auto head = std::find(lines.begin(), lines.end(), L"============Загрузка============");
        auto end = std::find(lines.begin(), lines.end(), L"======Завершение загрузки=======");
        if (head == lines.end()) return {};
        return Lines(head + 1, end);
    }
    static Lines ReportFor(int obtained, size_t listed, int kb) {
        return {L"======Завершение загрузки=======", L"Прошло времени: E",
                L"Объем загруженых файлов(" + std::to_wstring(obtained) + L" из " + std::to_wstring(listed) +
                    L"): " + std::to_wstring(kb) + L" Кб"};
    }
    // Names of the files in the version folder, sorted.
    Lines VersionFiles() const {
        Lines names;
        WIN32_FIND_DATAW fd;
        HANDLE find = FindFirstFileW((Version() + L"*").c_str(), &fd);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
        } while (FindNextFileW(find, &fd));
        FindClose(find);
        std::sort(names.begin(), names.end());
        return names;
    }
    void CloseDuringRun(bool turbo);
    size_t runStart = 0;
};

// A mix of successes, HTTP errors, broken bodies, a name listed twice, a loose copy dropped in
// after the check, a file placed at its target after the check and one that cannot be measured.
TEST_F(RunTest, SequentialRunHandlesEveryEntryInOrder) {
    const std::vector<Entry> entries = {
        {L"ok1.jar", 1536, "", true},    {L"nf.jar", 10, "404", false},       {L"ok2.jar", 2560, "", true},
        {L"small.jar", 512, "", true},   {L"srv.jar", 10, "500", false},      {L"short.jar", 300000, "breakat 150000", false},
        {L"reset.jar", 300000, "resetat 0", false}, {L"dup.jar", 3000, "", true}, {L"dup.jar", 3000, "", false},
        {L"loose.jar", 0, "404", true},  {L"late.jar", 100, "", false},       {L"locked.jar", 0, "404", true},
        {L"k1023.jar", 1023, "", true},
    };
    CheckEntries(entries, {L"del.jar"});
    WriteFileBytes(Mods() + L"loose.jar", std::string(5120, 'L'));
    WriteFileBytes(Version() + L"late.jar", "placed by hand");
    WriteFileBytes(Version() + L"locked.jar", std::string(4096, 'K'));
    WriteFileBytes(Mods() + L"locked.jar", "loose");
    FileHandle lock(CreateFileW((Version() + L"locked.jar").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(lock);

    RunSequential();

    Lines expected = {L"[T] Успешно: ok1.jar", L"[T]  ! Ошибка загрузки: nf.jar", L"[T] Причина: сервер ответил HTTP 404",
                      L"[T] Успешно: ok2.jar", L"[T] Успешно: small.jar"};
    for (const Lines& failed : {FailedFourTimes(L"srv.jar", L"сервер ответил HTTP 500"),
                                // Once forward, then four times no further.
                                FailedAfter(5, L"short.jar", L"файл получен не полностью"),
                                FailedFourTimes(L"reset.jar", L"соединение разорвано")})
        expected.insert(expected.end(), failed.begin(), failed.end());
    for (const wchar_t* line :
         {L"[T] Успешно: dup.jar", L"[T]  ! Ошибка загрузки: dup.jar", L"[T] Причина: файл с таким именем уже есть в папке",
          L"[T] Уже существует: loose.jar", L"[T]  ! Ошибка загрузки: late.jar",
          L"[T] Причина: файл с таким именем уже есть в папке",
          // The loose copy cannot take the place of the file held open: that is a failure.
          L"[T]  ! Ошибка загрузки: locked.jar", L"[T] Причина: файл занят другой программой", L"[T] Успешно: k1023.jar"})
        expected.push_back(line);
    EXPECT_EQ(EitherCutReason(EntryLines()), EitherCutReason(expected));
    // 2 + 2 + 0 + 3 + 5 + 1 kilobytes.
    EXPECT_EQ(Report(), ReportFor(6, entries.size(), 13));
    EXPECT_EQ(LogFrom(runStart).at(1), L"============Загрузка============");
    lock.reset();

    EXPECT_EQ(VersionFiles(), (Lines{L"del.jar", L"dup.jar", L"k1023.jar", L"late.jar", L"locked.jar", L"loose.jar",
                                     L"ok1.jar", L"ok2.jar", L"small.jar"}))
        << "failed downloads leave nothing behind";
    EXPECT_EQ(ReadFileBytes(Version() + L"ok1.jar"), Body(1536, 'a'));
    EXPECT_EQ(ReadFileBytes(Version() + L"late.jar"), "placed by hand");
    EXPECT_EQ(ReadFileBytes(Version() + L"locked.jar"), std::string(4096, 'K')) << "the held file stays whole";
    EXPECT_EQ(ReadFileBytes(Mods() + L"locked.jar"), "loose");
    EXPECT_EQ(ReadFileBytes(Version() + L"loose.jar"), std::string(5120, 'L'));
    EXPECT_FALSE(FileExists(Mods() + L"loose.jar"));
    EXPECT_FALSE(FileExists(game->Path() + L"\\Settingss.exe"));

    // The bar shows the last download whole.
    PBRANGE range{};
    SendMessageW(window->ProgressBar(1), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iHigh, 1023);
    EXPECT_EQ(SendMessageW(window->ProgressBar(1), PBM_GETPOS, 0, 0), 1023);

    // The run ends in the actions layout and hands over to the cleanup dialog.
    EXPECT_EQ(OuterHeight(), window->ActionsHeight());
    EXPECT_FALSE(HasStyle(window->ProgressBar(1), WS_VISIBLE));
    EXPECT_TRUE(IsWindowEnabled(window->Handle()));
    EXPECT_FALSE(IsWindowEnabled(window->syncButton));
    EXPECT_FALSE(IsWindowVisible(window->Handle()));
    EXPECT_TRUE(IsWindowVisible(dialog->Handle()));
    EXPECT_EQ(dialog->ItemCount(), 1);
}

// A sequential run keeps its connection from file to file, and a broken body is tried again
// with a line that says so, then ends as a success.
TEST_F(RunTest, SequentialRunKeepsItsConnectionAndRetries) {
    std::vector<Entry> entries;
    for (int i = 1; i <= 8; ++i) entries.push_back({L"c" + std::to_wstring(i) + L".jar", 30000u + i, "", true});
    entries.push_back({L"flaky.jar", 400000, "failfirst 1 short", true});
    CheckEntries(entries);
    ClearHostLog();
    RunSequential();
    Lines expected;
    for (int i = 1; i <= 8; ++i) expected.push_back(L"[T] Успешно: c" + std::to_wstring(i) + L".jar");
    expected.push_back(L"[T] Повтор загрузки (2): flaky.jar");
    expected.push_back(L"[T] Успешно: flaky.jar");
    EXPECT_EQ(EntryLines(), expected);
    EXPECT_EQ(ReadFileBytes(Version() + L"flaky.jar"), Body(400000, static_cast<char>('a' + 8)));
    std::set<std::string> connections;
    for (const auto& request : HostRequests(".jar")) connections.insert(request[0]);
    EXPECT_LT(connections.size(), 3u) << "fewer connections than files";
}

// An entry without a name (a gap in the manifest) is never fetched: a failure line, and why.
TEST_F(RunTest, AnEntryWithoutANameFailsWithItsReasonInBothModes) {
    PutMod(L"named.jar", Body(2000));
    PutManifest("[modlist]\r\nCount=2\r\nmod2=named.jar\r\n");
    for (const bool turbo : {false, true}) {
        SCOPED_TRACE(turbo ? "turbo" : "sequential");
        DeleteFileW((Version() + L"named.jar").c_str());
        window->OnCheckClick();
        ASSERT_EQ(window->LastCheck->missing.size(), 2u);
        if (turbo)
            ASSERT_TRUE(RunTurbo());
        else
            RunSequential();
        Lines lines = EntryLines();
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, (Lines{L"[T]  ! Ошибка загрузки: ", L"[T] Причина: недопустимое имя файла", L"[T] Успешно: named.jar"}));
    }
}

TEST_F(RunTest, EveryDownloadFailingEndsWithNothingObtained) {
    const std::vector<Entry> entries = {{L"f1.jar", 10, "404", false}, {L"f2.jar", 10, "500", false},
                                        {L"f3.jar", 1000, "short", false}};
    struct Mode {
        const char* name;
        bool turbo;
    };
    for (const Mode mode : {Mode{"sequential", false}, Mode{"turbo", true}}) {
        SCOPED_TRACE(mode.name);
        CheckEntries(entries);
        if (mode.turbo)
            ASSERT_TRUE(RunTurbo());
        else
            RunSequential();
        EXPECT_EQ(Report(), ReportFor(0, 3, 0));
        EXPECT_TRUE(VersionFiles().empty());
        EXPECT_TRUE(IsWindowVisible(window->Handle())) << "no removable files: no cleanup dialog";
        EXPECT_TRUE(IsWindowEnabled(window->Handle()));
    }
}

TEST_F(RunTest, OnlyRemovableFilesGoStraightToTheCleanupDialog) {
    CheckEntries({}, {L"old.jar"});
    const size_t before = Log().size();
    window->OnSyncClick();
    EXPECT_EQ(Log().size(), before) << "no header, no report";
    EXPECT_FALSE(IsWindowVisible(window->Handle()));
    EXPECT_FALSE(IsWindowEnabled(window->Handle())) << "until the dialog hands back";
    EXPECT_TRUE(IsWindowVisible(dialog->Handle()));
    EXPECT_EQ(dialog->ItemText(0), L"old.jar");
}

TEST_F(RunTest, OfflineStartChangesNothing) {
    CheckEntries({{L"a.jar", 10, "", true}});
    SetOnlineOverride(false);
    const size_t before = Log().size();
    window->OnSyncClick();
    EXPECT_EQ(LogFrom(before), (Lines{L"[T] Ошибка подключения к серверу.", L"[T] Операция отменена."}));
    EXPECT_TRUE(IsWindowEnabled(window->syncButton));
    EXPECT_TRUE(IsWindowEnabled(window->Handle()));
    EXPECT_TRUE(VersionFiles().empty());
}

// A close request during a run (the taskbar entry's "Close window": the window itself is disabled)
// starts the closing sequence: no further entry is started, the run is not finished (no report, no
// tool, no cleanup dialog), and the application is told to end.
void RunTest::CloseDuringRun(bool turbo) {
    HostPut(L"dist/Settingss.exe", "tool");
    std::vector<Entry> entries;
    for (int i = 1; i <= 12; ++i) entries.push_back({L"c" + std::to_wstring(i) + L".jar", 256 * 1024, "slow 60", true});
    CheckEntries(entries, {L"removable.jar"});
    SetCheck(window->setupsCheck, true);
    SetCheck(window->turboCheck, turbo);
    runStart = Log().size();
    PostMessageW(Application::Instance().Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    window->OnSyncClick();  // a sequential run returns when it has stopped
    MSG quit{};
    ASSERT_TRUE(PumpUntil([&] { return PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE; }, 30000));
    EXPECT_TRUE(window->dispatchTimer.closing);
    EXPECT_LT(EntryLines().size(), entries.size()) << "the run stopped";
    PumpUntil([&] { return !AnyWorker(); }, 30000);
    PumpFor(300);
    EXPECT_TRUE(Report().empty()) << "no report";
    EXPECT_FALSE(IsWindowVisible(dialog->Handle())) << "no cleanup dialog";
    EXPECT_FALSE(FileExists(game->Path() + L"\\Settingss.exe")) << "no extra tool";
    HostRemove(L"dist/Settingss.exe");
}

TEST_F(RunTest, ACloseRequestDuringASequentialRunEndsTheProgramInstead) { CloseDuringRun(false); }
TEST_F(RunTest, ACloseRequestDuringATurboRunEndsTheProgramInstead) { CloseDuringRun(true); }

// The end of the run with the "Setups" option: off, the window only shrinks; on, the tool is
// fetched afresh into the game folder and started there, also when every mod failed.
TEST_F(RunTest, ExtraSettingsToolAtTheEndOfTheRun) {
    const std::string tool = ReadFileBytes(Env(L"QS_HELPERS") + L"\\started_probe.exe");
    ASSERT_FALSE(tool.empty());
    HostPut(L"dist/Settingss.exe", tool);
    const std::wstring local = game->Path() + L"\\Settingss.exe";

    CheckEntries({{L"a.jar", 10, "404", false}});
    RunSequential();
    EXPECT_FALSE(FileExists(local)) << "option off: nothing fetched";
    EXPECT_EQ(OuterHeight(), window->ActionsHeight());

    SetCheck(window->setupsCheck, true);
    WriteFileBytes(local, "an old copy");
    CheckEntries({{L"a.jar", 10, "404", false}});
    RunSequential();
    EXPECT_EQ(ReadFileBytes(local), tool) << "fetched afresh";
    ASSERT_TRUE(PumpUntil([&] { return FileExists(local + L".started"); }, 20000)) << "and started";
    // The probe writes its file name, its working folder and its command line, one per line.
    const std::string started = ReadFileBytes(local + L".started");
    const size_t first = started.find('\n');
    ASSERT_NE(first, std::string::npos);
    const std::string folderLine = started.substr(first + 1, started.find('\n', first + 1) - first - 1);
    EXPECT_EQ(AsciiLowerCase(Utf8ToWide(folderLine)), AsciiLowerCase(game->Path())) << "working folder";
    EXPECT_EQ(Report(), ReportFor(0, 1, 0));
    EXPECT_EQ(OuterHeight(), window->ActionsHeight());
    EXPECT_FALSE(HasStyle(window->ProgressBar(1), WS_VISIBLE));
}

// A game folder that takes no file: the tool's failure is reported by the default error report,
// and the run still ends with its report and the window back.
TEST_F(RunTest, UnwritableGameFolderForTheToolIsReportedAndTheRunEnds) {
    HostPut(L"dist/Settingss.exe", "MZ tool");
    SetCheck(window->setupsCheck, true);
    CheckEntries({{L"a.jar", 3000, "", true}});
    if (!SetImmutable(game->Path(), true)) GTEST_SKIP() << "a folder that takes no file cannot be arranged here";
    std::vector<SeenDialog> seen;
    {
        DialogAnswerer answerer;
        RunSequential();
        PumpUntil([&] { return !answerer.Seen().empty(); }, 5000);
        seen = answerer.Seen();
    }
    SetImmutable(game->Path(), false);
    ASSERT_EQ(seen.size(), 1u);
    bool named = false;
    for (const auto& text : seen[0].texts) named = named || text.find(L"Settingss.exe") != std::wstring::npos;
    EXPECT_TRUE(named) << "the report names the file";
    EXPECT_FALSE(FileExists(game->Path() + L"\\Settingss.exe"));
    EXPECT_EQ(Report(), ReportFor(1, 1, 3));
    EXPECT_TRUE(IsWindowEnabled(window->Handle()));
    EXPECT_EQ(OuterHeight(), window->ActionsHeight());
}

TEST_F(RunTest, SetupsTitleItemStartsTheToolAndRefusesASecondStartMeanwhile) {
    const std::string tool = ReadFileBytes(Env(L"QS_HELPERS") + L"\\started_probe.exe");
    HostPut(L"dist/Settingss.exe", tool, "slow 30");
    const std::wstring local = game->Path() + L"\\Settingss.exe";
    static MainWindow* target = nullptr;
    target = window.get();
    // A second release of "Setups+" while the first download runs.
    SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        target->OnSetupsItemClick();
    });
    SendMessageW(window->TitleItem(0), WM_RBUTTONUP, 0, MAKELPARAM(3, 3));

    EXPECT_EQ(ReadFileBytes(local), tool) << "the first fetch was not disturbed";
    EXPECT_EQ(CountLines(L"[T] Дополнительные настройки уже загружаются."), 1u);
    ASSERT_TRUE(PumpUntil([&] { return FileExists(local + L".started"); }, 20000));
    EXPECT_EQ(OuterHeight(), window->ActionsHeight());
    HostPut(L"dist/Settingss.exe", tool);
}

// A run that ends while "Setups+" is still fetching the tool: the window leaves the progress layout
// all the same, the end-of-run start is reported as under way, and the tool starts once, when
// that fetch ends.
TEST_F(RunTest, ARunEndingWhileSetupsPlusFetchesTheToolShrinksTheWindow) {
    const std::string tool = ReadFileBytes(Env(L"QS_HELPERS") + L"\\started_probe.exe");
    ASSERT_FALSE(tool.empty());
    const std::wstring local = game->Path() + L"\\Settingss.exe";
    for (const bool turbo : {false, true}) {
        SCOPED_TRACE(turbo ? "turbo" : "sequential");
        HostPut(L"dist/Settingss.exe", tool, "slow 250");
        DeleteFileW(local.c_str());
        DeleteFileW((local + L".started").c_str());
        CheckEntries({{turbo ? L"rt.jar" : L"rs.jar", 3000, "", true}});
        SetCheck(window->setupsCheck, true);
        SetCheck(window->turboCheck, turbo);
        runStart = Log().size();
        // What the window looks like when the run's report is written, while the fetch still runs.
        static decltype(this) self = nullptr;
        static int heightAtReport = 0;
        static bool fetchRunningAtReport = false;
        self = this;
        heightAtReport = 0;
        SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) {
            KillTimer(nullptr, id);
            self->window->OnSyncClick();
        });
        const UINT_PTR watch = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {
            if (heightAtReport == 0 && !self->Report().empty()) {
                heightAtReport = self->OuterHeight();
                fetchRunningAtReport = !FileExists(self->game->Path() + L"\\Settingss.exe");
            }
        });
        SendMessageW(window->TitleItem(0), WM_LBUTTONUP, 0, MAKELPARAM(3, 3));  // returns when its fetch ended
        PumpUntil([&] { return heightAtReport != 0; }, 30000);
        KillTimer(nullptr, watch);
        ASSERT_NE(heightAtReport, 0) << "the run ended";
        EXPECT_TRUE(fetchRunningAtReport) << "the case to see: the fetch outlasts the run";
        EXPECT_EQ(heightAtReport, window->ActionsHeight()) << "the window shrank at the end of the run";
        EXPECT_EQ(CountLines(L"[T] Дополнительные настройки уже загружаются."), turbo ? 2u : 1u);
        EXPECT_EQ(Report(), ReportFor(1, 1, 3));
        EXPECT_EQ(ReadFileBytes(local), tool);
        EXPECT_TRUE(PumpUntil([&] { return FileExists(local + L".started"); }, 20000)) << "started by the fetch";
        EXPECT_EQ(OuterHeight(), window->ActionsHeight());
        EXPECT_TRUE(IsWindowEnabled(window->Handle()));
    }
    HostPut(L"dist/Settingss.exe", tool);
}

TEST_F(RunTest, SetupsCheckBoxReportsAndSaves) {
    struct Row {
        const char* name;
        bool checked;
        Lines lines;
        const wchar_t* saved;
    };
    const Row rows[] = {
        {"off", false,
         {L" ", L"[T]    Дополнительные настройки больше не откроются.", L"   Вы можете запустить их вручную, нажав «Setups+»",
          L"в заголовке программы."},
         L"0"},
        {"on", true,
         {L" ", L"[T]    Доп. настройки будут открыты при следующем", L"запуске синхронизации.",
          L"   Вы можете запустить их вручную, нажав «Setups+»", L"в заголовке программы."},
         L"1"},
    };
    window->Console(L"first");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetCheck(window->setupsCheck, row.checked);
        SetFocus(window->setupsCheck);
        const size_t before = Log().size();
        // A right-button release does not change the box but still reports and saves.
        SendMessageW(window->setupsCheck, WM_RBUTTONUP, 0, MAKELPARAM(3, 3));
        EXPECT_EQ(LogFrom(before), row.lines);
        EXPECT_EQ(GetFocus(), window->focusSink);
        wchar_t saved[16] = {};
        GetPrivateProfileStringW(L"Settings", L"ExtraOptions", L"?", saved, 16, window->SettingsIni->Path().c_str());
        EXPECT_STREQ(saved, row.saved);
    }
}

}  // namespace
