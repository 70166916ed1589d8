// Benchmark of the synchronisation (not a test): the program's own main window and code, driven
// in this process against the benchmark host. Prints one "key=value" line per figure.
//
//   sync_bench.exe HOST_DIST WORK_DIR PROBE_EXE [runs MANIFEST]
//
// With "runs MANIFEST" only the sequential and the turbo run over that manifest are made, and
// each is checked: how many files arrived byte for byte as the host has them, and how many
// retries the log shows.
//
// HOST_DIST is the Windows path of the folder served as the distribution base (it holds
// Update.run and Update.10k, copied to "Update" before each check); WORK_DIR a scratch folder for
// the game folders and the data folder; PROBE_EXE the UI probe started for the turbo run.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "build_config.h"
#include "net/download.h"
#include "net/http_client.h"
#include "skin/frame_pacer.h"
#include "skin/log_view.h"
#include "sync/file_content.h"
#include "sync/manifest.h"
#include "ui/animation.h"
#include "ui/application.h"
#include "ui/cleanup_dialog.h"
#include "ui/main_window.h"
#include "sync/turbo.h"
#include "util/files.h"

using namespace qs;

namespace {

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

LARGE_INTEGER Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t;
}

void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring full = path + L"\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else
                DeleteFileW(full.c_str());
        } while (FindNextFileW(find, &fd));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

// The application's message loop until done() holds; done() is asked every 5 ms and whenever the
// queue runs empty (asking after every message would itself slow the window down).
template <typename F>
bool LoopUntil(F done, DWORD timeoutMs) {
    const ULONGLONG start = GetTickCount64();
    ULONGLONG asked = 0;
    MSG msg;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now - asked >= 5) {
            if (done()) return true;
            asked = now;
        }
        if (now - start > timeoutMs) return false;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else {
            if (done()) return true;
            asked = GetTickCount64();
            MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
    }
}

size_t Reports(MainWindow& w) {
    size_t n = 0;
    for (size_t i = 0; i < w.Log().LineCount(); ++i)
        if (w.Log().Line(i) == L"======Завершение загрузки=======") ++n;
    return n;
}

// The last log line, in UTF-8.
std::string LastLine(MainWindow& w) {
    const std::wstring line(w.Log().LineCount() == 0 ? L"" : w.Log().Line(w.Log().LineCount() - 1));
    int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The entries the last check found missing (0 without a check).
size_t MissingCount(const MainWindow& w) { return w.LastCheck ? w.LastCheck->missing.size() : 0; }

bool AnyWorker(MainWindow& w) {
    for (const auto& slot : w.workerSlots)
        if (slot) return true;
    return false;
}

void Print(const char* key, double value) { std::printf("%s=%.3f\n", key, value); }

// Log lines that start with the text (after the time stamp).
size_t CountLog(MainWindow& w, const std::wstring& text, size_t from) {
    size_t n = 0;
    for (size_t i = from; i < w.Log().LineCount(); ++i) {
        const std::wstring_view line = w.Log().Line(i);
        const size_t close = line.find(L"] ");
        if (close != std::wstring_view::npos && line.substr(close + 2, text.size()) == text) ++n;
    }
    return n;
}

// Files of the manifest that lie in folder exactly as the host serves them.
size_t ExactFiles(const std::wstring& manifest, const std::wstring& mods, const std::wstring& folder) {
    const sync::Manifest pack = sync::ReadManifest(sync::ProfileData::Load(manifest));
    size_t exact = 0;
    for (const auto& e : pack.mods.entries) {
        const std::string got = ReadAllBytes(folder + e.name);
        if (!got.empty() && got == ReadAllBytes(mods + L"\\" + e.name)) ++exact;
    }
    return exact;
}

// ---- The status log at size: checks that report 100, 10,000 and 100,000 missing mods in one
// program run, its memory, and turbo runs with the window shown and hidden. Run as
//   sync_bench.exe --status-log HOST_DIST WORK_DIR PROBE_EXE
// in a process of its own, so that its peak memory is the checks' alone.

// A manifest of `count` small mods named check000001-1.12.2.jar ..., none of them removable.
void WriteCheckManifest(const std::wstring& path, int count) {
    std::string text = "[modlist]\r\nCount=" + std::to_string(count) + "\r\n";
    text.reserve(static_cast<size_t>(count) * 52 + 64);
    char line[96];
    for (int n = 1; n <= count; ++n) {
        std::snprintf(line, sizeof line, "mod%d=check%06d-1.12.2.jar\r\nmod%dsize=1\r\n", n, n, n);
        text += line;
    }
    text += "[dellist]\r\nCount=0\r\n";
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A fresh work folder as the data folder's parent, and the program's two windows as a player
// sees them after a valid folder was found: wide, actions shown, no extra settings tool.
struct BenchWindows {
    explicit BenchWindows(const std::wstring& work) {
        SetEnvironmentVariableW(L"APPDATA", (work + L"\\appdata").c_str());
        SetOnlineOverride(true);
        Application::Instance().Initialize(L"Brevalo Update");
        SetAnimationOwner(Application::Instance().Window());
        main.Create(Application::Instance().Window());
        dialog.Create(Application::Instance().Window(), &main);
        main.SetCleanupDialog(&dialog);
        Application::Instance().SetMainForm(main.Handle());
        main.SetTimerEnabled(main.startTimer, false);
        RECT r = main.Bounds();
        main.SetBounds(r.left, r.top, main.WideWidth(), main.ActionsHeight());
        ShowWindow(main.statusGroup, SW_SHOWNA);
        ShowWindow(main.actionsGroup, SW_SHOW);
        EnableWindow(main.actionsGroup, TRUE);
        SendMessageW(main.setupsCheck, BM_SETCHECK, BST_UNCHECKED, 0);
        LoopUntil([] { return false; }, 300);
    }
    MainWindow main;
    CleanupDialog dialog;
};

int StatusLogBench(const std::wstring& dist, const std::wstring& work, const std::wstring& probeExe) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    RemoveTree(work);
    ForceDirectories(work);
    BenchWindows windows(work);
    MainWindow& window = windows.main;

    int game = 0;
    auto memory = [](const char* stage) {
        PROCESS_MEMORY_COUNTERS m{sizeof(m)};
        GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof(m));
        std::printf("log_memory_%s=%.1f MB working set, %.1f MB private\n", stage, m.WorkingSetSize / 1048576.0,
                    m.PagefileUsage / 1048576.0);
    };
    memory("before_checks");
    auto check = [&](const wchar_t* manifest) {
        CopyFileW((dist + L"\\" + manifest).c_str(), (dist + L"\\Update").c_str(), FALSE);
        window.GameFolder = work + L"\\log-game" + std::to_wstring(++game);
        ForceDirectories(window.GameFolder);
        const LARGE_INTEGER t0 = Now();
        window.OnCheckClick();
        const LARGE_INTEGER t1 = Now();
        // The last lines are painted within 100 ms; not counted, as the check did not wait for them.
        LoopUntil([&] { return !skin::GetLogViewState(window.statusLogView).paintPending; }, 1000);
        RemoveTree(window.GameFolder);
        return Seconds(t0, t1);
    };
    WriteCheckManifest(dist + L"\\Update.log100", 100);
    WriteCheckManifest(dist + L"\\Update.log10k", 10000);
    WriteCheckManifest(dist + L"\\Update.log100k", 100000);
    // Interleaved, so that both sizes meet a log of every length.
    std::vector<double> small, large;
    for (int round = 0; round < 3; ++round) {
        small.push_back(check(L"Update.log100"));
        large.push_back(check(L"Update.log10k"));
    }
    Print("log_check100_missing_s", Median(small));
    Print("log_check10k_missing_s", Median(large));
    Print("log_check10k_to_100_ratio", Median(large) / Median(small));
    memory("after_10k_checks");
    Print("log_check100k_missing_s", check(L"Update.log100k"));
    memory("after_100k_check");
    std::printf("log_lines=%zu\n", window.Log().LineCount());
    PROCESS_MEMORY_COUNTERS pmc{sizeof(pmc)};
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc));
    Print("log_peak_working_set_mb", pmc.PeakWorkingSetSize / 1048576.0);
    Print("log_peak_private_mb", pmc.PeakPagefileUsage / 1048576.0);
    {
        // One paint of the log view (the lines in sight of a long log) and one line appended to it.
        const int paints = 200;
        LARGE_INTEGER t0 = Now();
        for (int i = 0; i < paints; ++i) {
            InvalidateRect(window.statusLogView, nullptr, FALSE);
            UpdateWindow(window.statusLogView);
        }
        Print("log_paint_ms", Seconds(t0, Now()) * 1000 / paints);
        const int appends = 20000;
        t0 = Now();
        for (int i = 0; i < appends; ++i) window.Console(MainWindow::Stamped{false}, L"* Отсутствует мод: append.jar");
        Print("log_append_us", Seconds(t0, Now()) * 1e6 / appends);
        LoopUntil([&] { return !skin::GetLogViewState(window.statusLogView).paintPending; }, 1000);
    }

    // Turbo runs over the benchmark pack, the window shown and hidden by turns; the UI probe
    // pings the window during the shown runs.
    const size_t packSize = sync::ReadManifest(sync::ProfileData::Load(dist + L"\\Update.run")).mods.entries.size();
    std::vector<double> shownFramesPerSecond;  // frames the window drew a second during the shown runs
    auto turbo = [&](bool shown, bool probe) {
        CopyFileW((dist + L"\\Update.run").c_str(), (dist + L"\\Update").c_str(), FALSE);
        window.GameFolder = work + L"\\log-turbo";
        RemoveTree(window.GameFolder);
        ForceDirectories(window.GameFolder);
        ShowWindow(window.Handle(), shown ? SW_SHOWNA : SW_HIDE);
        window.OnCheckClick();
        if (MissingCount(window) != packSize) {
            std::printf("log_turbo_check_failed=%s\n", LastLine(window).c_str());
            return -1.0;
        }
        SendMessageW(window.turboCheck, BM_SETCHECK, BST_CHECKED, 0);
        HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, L"QuillsyncLogBenchProbeStop");
        PROCESS_INFORMATION pi{};
        bool probing = false;
        if (probe) {
            std::wstring command = L"\"" + probeExe + L"\" " +
                                   std::to_wstring(reinterpret_cast<UINT_PTR>(window.Handle())) +
                                   L" QuillsyncLogBenchProbeStop \"" + work + L"\\log-probe.txt\"";
            STARTUPINFOW si{sizeof(si)};
            probing = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
        }
        LoopUntil([] { return false; }, 500);
        // Only the lines after the run's start are looked at: the log is long by now.
        size_t seen = window.Log().LineCount();
        auto reported = [&] {
            for (; seen < window.Log().LineCount(); ++seen)
                if (window.Log().Line(seen) == L"======Завершение загрузки=======") return true;
            return false;
        };
        const unsigned long long frames0 = skin::FramesDrawn();
        const LARGE_INTEGER t0 = Now();
        window.OnSyncClick();
        const bool ended = LoopUntil(reported, 600000);
        const LARGE_INTEGER t1 = Now();
        if (shown && ended) shownFramesPerSecond.push_back(static_cast<double>(skin::FramesDrawn() - frames0) / Seconds(t0, t1));
        SetEvent(stop);
        if (probing) {
            LoopUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, 10000);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
        CloseHandle(stop);
        LoopUntil([] { return false; }, 300);
        return ended ? Seconds(t0, t1) : -1.0;
    };
    std::vector<double> shown, hidden;
    std::string probeFigures;
    double worstMs = 0;
    for (int round = 0; round < 2; ++round) {
        shown.push_back(turbo(true, true));
        const std::string figures = ReadAllBytes(work + L"\\log-probe.txt");
        const size_t at = figures.find("ui_worst_ms=");
        if (at != std::string::npos) worstMs = std::max(worstMs, std::atof(figures.c_str() + at + 12));
        probeFigures += figures;
        hidden.push_back(turbo(false, false));
    }
    ShowWindow(window.Handle(), SW_SHOWNA);
    Print("log_turbo_shown_s", *std::min_element(shown.begin(), shown.end()));
    Print("log_turbo_hidden_s", *std::min_element(hidden.begin(), hidden.end()));
    Print("log_turbo_shown_to_hidden_ratio",
          *std::min_element(shown.begin(), shown.end()) / *std::min_element(hidden.begin(), hidden.end()));
    Print("log_turbo_worst_unanswered_ms", worstMs);
    if (!shownFramesPerSecond.empty())
        Print("log_turbo_frames_per_s", *std::max_element(shownFramesPerSecond.begin(), shownFramesPerSecond.end()));
    for (size_t i = 0; i < shown.size(); ++i) std::printf("log_turbo_round%zu=%.3f shown, %.3f hidden\n", i + 1, shown[i], hidden[i]);
    std::printf("log_turbo_report=%s\n", LastLine(window).c_str());

    CancelAnimations();
    for (const wchar_t* name : {L"Update.log100", L"Update.log10k", L"Update.log100k", L"Update"})
        DeleteFileW((dist + L"\\" + name).c_str());
    return 0;
}

}  // namespace

// ---- Files verified by their bytes. Run as
//   sync_bench.exe --integrity HOST_DIST WORK_DIR PROBE_EXE
// The first check of the whole pack in place with nothing cached (the UI probe pinging the
// window), repeat checks with the hashes remembered against checks of the names alone, and the
// sequential and turbo runs of the pack with and without sizes and hashes in the manifest.

// Starts the UI probe on the window; Stop ends it and returns what it measured.
class UiProbe {
public:
    UiProbe(const std::wstring& exe, HWND window, const std::wstring& resultFile) : result_(resultFile) {
        stop_ = CreateEventW(nullptr, TRUE, FALSE, L"QuillsyncBenchProbeStop");
        ResetEvent(stop_);
        std::wstring command = L"\"" + exe + L"\" " + std::to_wstring(reinterpret_cast<UINT_PTR>(window)) +
                               L" QuillsyncBenchProbeStop \"" + resultFile + L"\"";
        STARTUPINFOW si{sizeof(si)};
        running_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_);
        LoopUntil([] { return false; }, 500);  // the probe is up and pinging
    }
    std::string Stop() {
        SetEvent(stop_);
        if (running_) {
            LoopUntil([&] { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0; }, 10000);
            CloseHandle(pi_.hThread);
            CloseHandle(pi_.hProcess);
        }
        CloseHandle(stop_);
        return ReadAllBytes(result_);
    }

private:
    std::wstring result_;
    HANDLE stop_ = nullptr;
    PROCESS_INFORMATION pi_{};
    bool running_ = false;
};

int IntegrityBench(const std::wstring& dist, const std::wstring& work, const std::wstring& probeExe) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    RemoveTree(work);
    ForceDirectories(work);
    BenchWindows windows(work);
    MainWindow& window = windows.main;
    auto useManifest = [&](const wchar_t* name) {
        CopyFileW((dist + L"\\" + name).c_str(), (dist + L"\\Update").c_str(), FALSE);
    };
    auto freshGame = [&](const wchar_t* name) {
        window.GameFolder = work + L"\\" + name;
        RemoveTree(window.GameFolder);
        ForceDirectories(window.GameFolder);
    };
    auto check = [&] {
        EnableWindow(window.actionsGroup, TRUE);
        const LARGE_INTEGER t0 = Now();
        window.OnCheckClick();
        return Seconds(t0, Now());
    };

    // The whole pack in place, as a player who had it before the manifest gave hashes.
    const sync::Manifest pack = sync::ReadManifest(sync::ProfileData::Load(dist + L"\\Update.hashed"));
    freshGame(L"game-verify");
    ForceDirectories(window.VersionModsFolder());
    for (const auto& e : pack.mods.entries)
        CopyFileW((dist + L"\\mods3\\" + e.name).c_str(), (window.VersionModsFolder() + e.name).c_str(), FALSE);
    useManifest(L"Update.hashed");
    DeleteFileW(window.HashCacheFile().c_str());
    {
        UiProbe probe(probeExe, window.Handle(), work + L"\\probe-check.txt");
        Print("first_check_s", check());
        std::printf("first_check_report=%s\n", LastLine(window).c_str());
        std::printf("first_check_missing=%zu\n", MissingCount(window));
        std::string measured = probe.Stop();
        // The probe's keys, named for this check: "ui_x=" becomes "check_ui_x=".
        for (size_t at = 0; (at = measured.find("ui_", at)) != std::string::npos; at += 9) measured.replace(at, 3, "check_ui_");
        std::printf("%s", measured.c_str());
    }
    // The platform's SHA-256 alone over the same files, on one thread (what each of the check's
    // reading threads does).
    {
        const LARGE_INTEGER t0 = Now();
        for (const auto& e : pack.mods.entries) sync::HashFile(window.VersionModsFolder() + e.name);
        Print("cng_sha256_one_thread_s", Seconds(t0, Now()));
    }
    // Repeat checks, by turns with the hashes remembered and with the names alone.
    std::vector<double> repeat, byName;
    for (int round = 0; round < 5; ++round) {
        useManifest(L"Update.hashed");
        repeat.push_back(check());
        useManifest(L"Update.run");
        byName.push_back(check());
    }
    Print("repeat_check_s", Median(repeat));
    Print("name_check_s", Median(byName));

    // Runs of the whole pack, with and without sizes and hashes, by turns (the faster of two).
    auto run = [&](const wchar_t* manifest, bool turbo) {
        useManifest(manifest);
        freshGame(turbo ? L"game-run-turbo" : L"game-run-seq");
        EnableWindow(window.actionsGroup, TRUE);
        window.OnCheckClick();
        SendMessageW(window.turboCheck, BM_SETCHECK, turbo ? BST_CHECKED : BST_UNCHECKED, 0);
        const size_t reports = Reports(window);
        const LARGE_INTEGER t0 = Now();
        window.OnSyncClick();
        const bool ended = LoopUntil([&] { return Reports(window) > reports; }, 600000);
        const double s = ended ? Seconds(t0, Now()) : -1;
        LoopUntil([] { return false; }, 200);
        return s;
    };
    double best[2][2] = {{1e9, 1e9}, {1e9, 1e9}};  // [turbo][hashed]
    for (int round = 0; round < 2; ++round)
        for (int turbo = 0; turbo < 2; ++turbo)
            for (int hashed = 0; hashed < 2; ++hashed)
                best[turbo][hashed] = std::min(best[turbo][hashed], run(hashed ? L"Update.hashed" : L"Update.run", turbo != 0));
    Print("run_sequential_plain_s", best[0][0]);
    Print("run_sequential_hashed_s", best[0][1]);
    Print("run_turbo_plain_s", best[1][0]);
    Print("run_turbo_hashed_s", best[1][1]);
    std::printf("run_hashed_report=%s\n", LastLine(window).c_str());
    std::printf("run_hashed_exact=%zu\n", ExactFiles(dist + L"\\Update.hashed", dist + L"\\mods3", window.VersionModsFolder()));

    CancelAnimations();
    DeleteFileW((dist + L"\\Update").c_str());
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    if (argc >= 5 && std::wstring(argv[1]) == L"--status-log") return StatusLogBench(argv[2], argv[3], argv[4]);
    if (argc >= 5 && std::wstring(argv[1]) == L"--integrity") return IntegrityBench(argv[2], argv[3], argv[4]);
    if (argc < 4) {
        std::fprintf(stderr, "usage: sync_bench HOST_DIST WORK_DIR PROBE_EXE\n");
        return 2;
    }
    const std::wstring dist = argv[1], work = argv[2], probeExe = argv[3];
    RemoveTree(work);
    ForceDirectories(work);
    BenchWindows windows(work);
    MainWindow& window = windows.main;

    auto useManifest = [&](const wchar_t* name) {
        CopyFileW((dist + L"\\" + name).c_str(), (dist + L"\\Update").c_str(), FALSE);
    };
    auto freshGame = [&](const wchar_t* name) {
        window.GameFolder = work + L"\\" + name;
        RemoveTree(window.GameFolder);
        ForceDirectories(window.GameFolder);
    };

    const bool runsOnly = argc >= 6 && std::wstring(argv[4]) == L"runs";
    const std::wstring runManifest = runsOnly ? argv[5] : L"Update.run";

    // Sequential run.
    useManifest(runManifest.c_str());
    freshGame(L"game-seq");
    window.OnCheckClick();
    const size_t entries = MissingCount(window);
    SendMessageW(window.turboCheck, BM_SETCHECK, BST_UNCHECKED, 0);
    LARGE_INTEGER t0 = Now();
    window.OnSyncClick();
    LARGE_INTEGER t1 = Now();
    std::printf("entries=%zu\n", entries);
    Print("sequential_s", Seconds(t0, t1));
    std::printf("sequential_report=%s\n", LastLine(window).c_str());
    if (runsOnly) {
        std::printf("sequential_retries=%zu\n", CountLog(window, L"Повтор загрузки", 0));
        std::printf("sequential_exact=%zu\n", ExactFiles(dist + L"\\" + runManifest, dist + L"\\mods3", window.VersionModsFolder()));
    }
    const size_t turboLogStart = window.Log().LineCount();

    // Turbo run, with the UI probe pinging the window from another process.
    freshGame(L"game-turbo");
    window.OnCheckClick();
    SendMessageW(window.turboCheck, BM_SETCHECK, BST_CHECKED, 0);
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, L"QuillsyncBenchProbeStop");
    std::wstring command = L"\"" + probeExe + L"\" " + std::to_wstring(reinterpret_cast<UINT_PTR>(window.Handle())) +
                           L" QuillsyncBenchProbeStop \"" + work + L"\\probe.txt\"";
    STARTUPINFOW si{sizeof(si)};
    PROCESS_INFORMATION pi{};
    const bool probing = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    LoopUntil([] { return false; }, 500);  // the probe is up and pinging
    const size_t reports = Reports(window);
    t0 = Now();
    window.OnSyncClick();
    // The transfers: from the first worker's start to the last worker's end.
    LARGE_INTEGER firstStart{}, lastEnd{};
    const bool ended = LoopUntil(
        [&] {
            const bool busy = AnyWorker(window);
            if (busy && !firstStart.QuadPart) firstStart = Now();
            if (!busy && firstStart.QuadPart && window.PendingCount <= 0 && !lastEnd.QuadPart) lastEnd = Now();
            return Reports(window) > reports;
        },
        600000);
    t1 = Now();
    SetEvent(stop);
    if (probing) {
        // Keep answering while the probe finishes its last ping.
        LoopUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, 10000);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    Print("turbo_s", ended ? Seconds(t0, t1) : -1);
    Print("turbo_transfer_s", ended && lastEnd.QuadPart ? Seconds(firstStart, lastEnd) : -1);

    // The window's own part of every run: growing to the progress layout and shrinking back.
    t0 = Now();
    window.ChangeLayout(Layout::OneBar);
    window.ChangeLayout(Layout::Actions);
    t1 = Now();
    Print("layout_animations_s", Seconds(t0, t1));
    LoopUntil([] { return false; }, 200);
    std::printf("turbo_report=%s\n", LastLine(window).c_str());
    if (runsOnly) {
        std::printf("turbo_retries=%zu\n", CountLog(window, L"Повтор загрузки", turboLogStart));
        std::printf("turbo_exact=%zu\n", ExactFiles(dist + L"\\" + runManifest, dist + L"\\mods3", window.VersionModsFolder()));
        CancelAnimations();
        DeleteFileW((dist + L"\\Update").c_str());
        return 0;
    }
    const std::string probe = ReadAllBytes(work + L"\\probe.txt");
    std::printf("%s", probe.c_str());

    // The download routine alone over the same files, no window involved: one after another, and
    // five threads taking the next file, for what the runs add to it.
    {
        const sync::Manifest pack = sync::ReadManifest(sync::ProfileData::Load(dist + L"\\Update.run"));
        const std::wstring base = std::wstring(QS_DISTRIBUTION_BASE_URL) + L"/mods3/";
        const std::wstring raw = work + L"\\raw";
        RemoveTree(raw);
        ForceDirectories(raw);
        // As the runs do: one kept connection per downloading thread.
        t0 = Now();
        {
            net::HttpClient client;
            DownloadOptions options;
            options.client = &client;
            for (const auto& e : pack.mods.entries) Download(base + e.name, raw + L"\\" + e.name, options);
        }
        t1 = Now();
        Print("download_alone_sequential_s", Seconds(t0, t1));
        RemoveTree(raw);
        ForceDirectories(raw);
        std::atomic<size_t> next{0};
        t0 = Now();
        std::vector<std::thread> threads;
        for (int w = 0; w < 5; ++w)
            threads.emplace_back([&] {
                net::HttpClient client;
                DownloadOptions options;
                options.client = &client;
                for (size_t i; (i = next++) < pack.mods.entries.size();)
                    Download(base + pack.mods.entries[i].name, raw + L"\\" + pack.mods.entries[i].name, options);
            });
        for (auto& t : threads) t.join();
        t1 = Now();
        Print("download_alone_five_threads_s", Seconds(t0, t1));
        RemoveTree(raw);
    }

    // The check of 10,000 entries: every file present, then every file missing.
    useManifest(L"Update.10k");
    freshGame(L"game-check");
    ForceDirectories(window.VersionModsFolder());
    for (int n = 1; n <= 10000; ++n) {
        wchar_t name[64];
        swprintf(name, 64, L"check%05d-1.12.2.jar", n);
        HANDLE f = CreateFileW((window.VersionModsFolder() + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                               nullptr);
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    }
    t0 = Now();
    window.OnCheckClick();
    t1 = Now();
    Print("check10k_present_s", Seconds(t0, t1));
    freshGame(L"game-check-empty");
    t0 = Now();
    window.OnCheckClick();
    t1 = Now();
    Print("check10k_missing_s", Seconds(t0, t1));
    std::printf("check10k_missing_count=%zu\n", MissingCount(window));

    PROCESS_MEMORY_COUNTERS pmc{sizeof(pmc)};
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc));
    Print("peak_working_set_mb", pmc.PeakWorkingSetSize / 1048576.0);
    Print("peak_private_mb", pmc.PeakPagefileUsage / 1048576.0);

    CancelAnimations();
    DeleteFileW((dist + L"\\Update").c_str());
    return 0;
}
