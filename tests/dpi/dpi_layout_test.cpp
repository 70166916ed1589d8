// The main window and the cleanup dialog at 150 % display scale (LogPixels 144 in this test
// program's Wine process, see tests/at-dpi.sh).
#include <gtest/gtest.h>

#include <iterator>

#include "game_test_support.h"
#include "scaled_layout.h"

using namespace qs;
using namespace qs::test;

namespace {

class ScaledWindowTest : public GameWindowTest {
protected:
    void SetUp() override {
        GameWindowTest::SetUp();
        CreateWindows(false);
        ASSERT_EQ(window->Dpi(), 144) << "this program runs with the display at 150 %";
    }
    static void ExpectRect(HWND control, RECT expected) {
        const RECT r = skin::ChildRect(control);
        EXPECT_EQ(r.left, expected.left);
        EXPECT_EQ(r.top, expected.top);
        EXPECT_EQ(r.right, expected.right);
        EXPECT_EQ(r.bottom, expected.bottom);
    }
    static bool Visible(HWND hwnd) { return HasStyle(hwnd, WS_VISIBLE); }
};

}  // namespace

TEST_F(ScaledWindowTest, StartsCompactAt609By200WithEveryControlFontAndFramePartScaled) {
    EXPECT_EQ(OuterWidth(), 609);
    EXPECT_EQ(OuterHeight(), 200);
    EXPECT_EQ(Outer().left, ScreenWidth() / 2 - 609 / 2);
    EXPECT_EQ(Outer().top, ScreenHeight() / 2 - 200 / 2);
    ExpectControlsAt(*window, 144);
    ExpectFontsAt144(*window);

    EXPECT_EQ(window->CompactWidth(), 609);
    EXPECT_EQ(window->CompactHeight(), 200);
    EXPECT_EQ(window->ActionsHeight(), 441);
    EXPECT_EQ(window->WideWidth(), 1245);
    EXPECT_EQ(window->ProgressHeight(), 476);

    // Title bar 45 high, frame 5 wide, the close box 51 wide, items 32 high beside it.
    ExpectRect(window->TitleBar(), {0, 0, 609, 45});
    ExpectRect(window->Client(), {5, 45, 604, 195});
    ExpectRect(window->CloseBox(), {558, 0, 609, 44});
    const RECT item = skin::ChildRect(window->TitleItem(1));
    EXPECT_EQ(item.right - item.left, 105);  // "Forge Install", 70 in the design
    EXPECT_EQ(item.bottom - item.top, 32);
    EXPECT_EQ(item.right, 558 - 6);
    // The focus sink stays outside the visible area, even in the wide layout.
    EXPECT_GT(skin::ChildRect(window->focusSink).left, window->WideWidth());
}

TEST_F(ScaledWindowTest, EveryLayoutAtScale) {
    window->SetBounds(Outer().left, Outer().top, window->WideWidth(), window->ActionsHeight());
    ShowWindow(window->actionsGroup, SW_SHOW);
    EXPECT_EQ(OuterWidth(), 1245);
    EXPECT_EQ(OuterHeight(), 441);

    window->ChangeLayout(Layout::WorkerBars);
    EXPECT_EQ(OuterHeight(), 476);
    for (const ScaledControl& row : kScaledControls) {
        if (std::string(row.name).rfind("ProgressBar", 0) != 0) continue;
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(Visible(row.control(*window)));
        RECT expected = row.at144;
        // The first bar takes the second one's width (232; its own scaled box is 233 wide).
        if (row.control(*window) == window->ProgressBar(1)) expected.right = expected.left + 232;
        ExpectRect(row.control(*window), expected);
    }

    window->ChangeLayout(Layout::OneBar);
    EXPECT_EQ(OuterHeight(), 476);
    EXPECT_TRUE(Visible(window->ProgressBar(1)));
    EXPECT_FALSE(Visible(window->ProgressBar(2)));
    // Across the client panel (1245 - 2 x 5) less 24 at the left and right together.
    ExpectRect(window->ProgressBar(1), {12, 396, 12 + 1211, 422});

    window->ChangeLayout(Layout::Actions);
    EXPECT_EQ(OuterHeight(), 441);
    for (int n = 1; n <= 5; ++n) EXPECT_FALSE(Visible(window->ProgressBar(n))) << n;
    EXPECT_EQ(WidthOf(window->ProgressBar(1)), WidthOf(window->ProgressBar(2)));

    // The launcher's folder on offer: the folder button makes room for "TL" beside it.
    window->LauncherFileFound = true;
    window->LauncherGameDir = L"C:\\Games\\Another";
    window->ValidateGameFolder();
    ASSERT_TRUE(PumpUntilAnimationsEnd());
    EXPECT_TRUE(Visible(window->launcherFolderButton));
    ExpectRect(window->chooseFolderButton, {12, 102, 12 + 494, 134});
    ExpectRect(window->launcherFolderButton, {516, 102, 566, 134});
}

TEST_F(ScaledWindowTest, AValidFolderGrowsTheWindowThroughTheWorkedExampleAtScale) {
    window->GameFolder = Game(L"Brevalo");
    window->ValidateGameFolder();
    // 200 to 441 at a fifth of the remaining distance a tick, as 133 to 294 at 96 DPI.
    const int heights[] = {248, 287, 318, 343, 363, 379, 391, 401, 409, 415, 420, 424,
                           427, 430, 432, 434, 435, 436, 437, 438, 439, 440, 441};
    for (size_t i = 0; i < std::size(heights); ++i) {
        SCOPED_TRACE(testing::Message() << "tick " << i + 1);
        ASSERT_TRUE(PumpAnimationTick());
        EXPECT_EQ(OuterHeight(), heights[i]);
        EXPECT_EQ(AnimationBusy(), i + 1 < std::size(heights));
    }
    EXPECT_EQ(OuterWidth(), 609);
    EXPECT_EQ(Outer().top, ScreenHeight() / 2 - 441 / 2);
}

TEST_F(ScaledWindowTest, CleanupDialogAtScale) {
    const SIZE size = dialog->DesignSize();
    EXPECT_EQ(size.cx, 830);
    EXPECT_EQ(size.cy, 419);
    RECT outer = dialog->Bounds();
    EXPECT_EQ(outer.right - outer.left, 830);
    EXPECT_EQ(outer.bottom - outer.top, 419);
    const struct {
        const char* name;
        HWND control;
        RECT at144;
    } rows[] = {
        {"listGroup", dialog->listGroup, {12, 12, 794, 350}},
        {"promptLabel", dialog->promptLabel, {0, 12, 758, 74}},
        {"deleteList", dialog->deleteList, {12, 72, 770, 278}},
        {"deleteButton", dialog->deleteButton, {12, 288, 770, 326}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectRect(row.control, row.at144);
    }
    EXPECT_EQ(SendMessageW(dialog->deleteList, LB_GETITEMHEIGHT, 0, 0), 24);
    EXPECT_EQ(FontPixelHeight(dialog->deleteButton), 24);  // Comic Sans MS 16 bold
    EXPECT_EQ(FontPixelHeight(dialog->promptLabel), 20);   // Comic Sans MS 13
}
