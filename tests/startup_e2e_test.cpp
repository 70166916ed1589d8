#include <gtest/gtest.h>

#include "test_support.h"
#include "util/files.h"

using namespace qs;
using namespace qs::test;

namespace {
// Host content for a quiet start: the program is up to date.
void PublishCurrentManifest() { HostPut(L"dist/Update", "[Update]\r\nlastversion=1.2.6.2\r\n"); }
}  // namespace

TEST(StartupEndToEnd, ASecondCopyHandsOverToTheFirstAndEndsWithoutTouchingAnything) {
    PublishCurrentManifest();
    // A copy left by an earlier test would take the hand-over instead of ours.
    ASSERT_TRUE(PumpUntil([] { return FindWindowW(L"TOrvandel", nullptr) == nullptr; }, 15000));
    TempDir firstData, secondData;
    StartedProgram first(Env(L"QS_PROGRAM"), L"", {{L"APPDATA", firstData.Path()}});
    ASSERT_TRUE(first.Started());
    HWND window = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (window = first.FindWindowOfClass(L"TOrvandel")) != nullptr; }, 20000));
    // The first copy made its data folder with every missing parent.
    EXPECT_TRUE(DirectoryExists(firstData / L"Tamberwick\\Quillsync"));
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil([&] { return IsIconic(window) != FALSE; }, 5000));

    StartedProgram second(Env(L"QS_PROGRAM"), L"", {{L"APPDATA", secondData.Path()}});
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.WaitForExit(20000), 0u);
    EXPECT_FALSE(DirectoryExists(secondData / L"Tamberwick"));
    // The first copy is back: restored, shown and in front.
    EXPECT_TRUE(PumpUntil([&] { return !IsIconic(window) && IsWindowVisible(window); }, 5000));
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == window; }, 5000));

    // Closing it fades it out and ends the process with exit code 0.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.WaitForExit(20000), 0u);
}

namespace {

HWND MessageBoxOf(DWORD pid) {
    for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w; w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid && IsWindowVisible(w)) return w;
    }
    return nullptr;
}

}  // namespace

// Whichever way the program is asked to close (the taskbar entry's "Close window" among them), its
// window fades out and the process ends with exit code 0; no copy without a window stays behind.
TEST(StartupEndToEnd, EveryCloseRequestEndsTheProcess) {
    PublishCurrentManifest();
    struct Row {
        const char* name;
        bool toApplication;  // else to the main window
        UINT message;
        WPARAM command;
    };
    const Row rows[] = {
        {"close window on the taskbar entry", true, WM_SYSCOMMAND, SC_CLOSE},
        {"close message to the application window", true, WM_CLOSE, 0},
        {"close command to the main window", false, WM_SYSCOMMAND, SC_CLOSE},
        {"close message to the main window", false, WM_CLOSE, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(PumpUntil([] { return FindWindowW(L"TOrvandel", nullptr) == nullptr; }, 15000));
        TempDir data;
        StartedProgram program(Env(L"QS_PROGRAM"), L"", {{L"APPDATA", data.Path()}});
        ASSERT_TRUE(program.Started());
        HWND main = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (main = program.FindWindowOfClass(L"TOrvandel")) != nullptr; }, 20000));
        HWND application = program.ApplicationWindow();
        ASSERT_NE(application, nullptr);
        PostMessageW(row.toApplication ? application : main, row.message, row.command, 0);
        EXPECT_EQ(program.WaitForExit(20000), 0u);
    }
}

// A close request while the start-up update check still shows its warning (no main window yet)
// ends the program there: the box goes, no main window comes, exit code 0. (The taskbar's "Close
// window" is not one then: the box makes its owner, the taskbar entry, disabled, and a disabled
// window takes no system command.)
TEST(StartupEndToEnd, CloseDuringTheUpdateWarningEndsTheProgram) {
    PublishCurrentManifest();
    ASSERT_TRUE(PumpUntil([] { return FindWindowW(L"TOrvandel", nullptr) == nullptr; }, 15000));
    TempDir data;
    StartedProgram program(Env(L"QS_PROGRAM"), L"", {{L"APPDATA", data.Path()}, {L"QS_TEST_FORCE_OFFLINE", L"1"}});
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(PumpUntil([&] { return MessageBoxOf(program.Id()) != nullptr; }, 20000));
    HWND application = program.ApplicationWindow();
    ASSERT_NE(application, nullptr);
    PostMessageW(application, WM_CLOSE, 0, 0);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, program.Id());
    ASSERT_NE(process, nullptr);
    bool mainWindowSeen = false;
    PumpUntil(
        [&] {
            mainWindowSeen = mainWindowSeen || program.FindWindowOfClass(L"TOrvandel") != nullptr;
            return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        },
        20000);
    CloseHandle(process);
    EXPECT_EQ(program.WaitForExit(1000), 0u);
    EXPECT_FALSE(mainWindowSeen);
}

// Two copies started at the same moment: one runs, the other hands over to it and ends with exit
// code 0. The manifest arrives slowly, so that both are in their start-up update check at once
// (past the first look for a running copy, before either has its window).
TEST(StartupEndToEnd, TwoCopiesStartedTogetherGiveOneWindow) {
    std::string manifest = "[Update]\r\nlastversion=1.2.6.2\r\n";
    while (manifest.size() < 200000) manifest += "; padding of a slow manifest\r\n";
    HostPut(L"dist/Update", manifest, "slow 250");
    for (int trial = 1; trial <= 4; ++trial) {
        SCOPED_TRACE(trial);
        ASSERT_TRUE(PumpUntil([] { return FindWindowW(L"TOrvandel", nullptr) == nullptr; }, 15000));
        TempDir firstData, secondData;
        StartedProgram first(Env(L"QS_PROGRAM"), L"", {{L"APPDATA", firstData.Path()}}, {}, true);
        StartedProgram second(Env(L"QS_PROGRAM"), L"", {{L"APPDATA", secondData.Path()}}, {}, true);
        ASSERT_TRUE(first.Started());
        ASSERT_TRUE(second.Started());
        first.Resume();
        second.Resume();
        // One of them ends, handing over; the other shows the one main window.
        StartedProgram* ended = nullptr;
        StartedProgram* running = nullptr;
        PumpUntil(
            [&] {
                if (first.WaitForExit(0) != STILL_ACTIVE) ended = &first, running = &second;
                if (second.WaitForExit(0) != STILL_ACTIVE) ended = &second, running = &first;
                return ended != nullptr;
            },
            60000);
        ASSERT_NE(ended, nullptr) << "both copies still run";
        EXPECT_EQ(ended->WaitForExit(0), 0u);
        HWND window = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (window = running->FindWindowOfClass(L"TOrvandel")) != nullptr; }, 30000));
        PumpFor(500);
        EXPECT_EQ(running->WaitForExit(0), static_cast<DWORD>(STILL_ACTIVE));
        int windows = 0;
        for (HWND w = FindWindowExW(nullptr, nullptr, L"TOrvandel", nullptr); w; w = FindWindowExW(nullptr, w, L"TOrvandel", nullptr))
            ++windows;
        EXPECT_EQ(windows, 1);
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(running->WaitForExit(20000), 0u);
    }
    PublishCurrentManifest();
}

// A copy started while the first is still in its start-up (here: its update warning is up, it has
// no main window yet) does not start a second program: it waits for the first copy's window and
// hands over to it.
TEST(StartupEndToEnd, ACopyStartedDuringTheFirstCopysStartUpWaitsAndHandsOver) {
    PublishCurrentManifest();
    ASSERT_TRUE(PumpUntil([] { return FindWindowW(L"TOrvandel", nullptr) == nullptr; }, 15000));
    TempDir firstData, secondData;
    StartedProgram first(Env(L"QS_PROGRAM"), L"", {{L"APPDATA", firstData.Path()}, {L"QS_TEST_FORCE_OFFLINE", L"1"}});
    ASSERT_TRUE(first.Started());
    HWND box = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (box = MessageBoxOf(first.Id())) != nullptr; }, 20000));

    StartedProgram second(Env(L"QS_PROGRAM"), L"", {{L"APPDATA", secondData.Path()}, {L"QS_TEST_FORCE_OFFLINE", L"1"}});
    ASSERT_TRUE(second.Started());
    // Meanwhile the second copy shows nothing and touches nothing.
    bool secondShowedSomething = false;
    PumpUntil(
        [&] {
            secondShowedSomething = secondShowedSomething || MessageBoxOf(second.Id()) != nullptr ||
                                    second.FindWindowOfClass(L"TOrvandel") != nullptr;
            return false;
        },
        2000);
    EXPECT_FALSE(secondShowedSomething);
    EXPECT_EQ(second.WaitForExit(0), static_cast<DWORD>(STILL_ACTIVE)) << "it waits for the first copy";
    EXPECT_FALSE(DirectoryExists(secondData / L"Tamberwick"));

    // The first copy's warning is answered; its window comes, and the second copy hands over.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    HWND window = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (window = first.FindWindowOfClass(L"TOrvandel")) != nullptr; }, 20000));
    EXPECT_EQ(second.WaitForExit(20000), 0u);
    EXPECT_EQ(second.FindWindowOfClass(L"TOrvandel"), nullptr);
    EXPECT_FALSE(DirectoryExists(secondData / L"Tamberwick"));
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == window; }, 5000));
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.WaitForExit(20000), 0u);
}
