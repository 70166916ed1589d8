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
