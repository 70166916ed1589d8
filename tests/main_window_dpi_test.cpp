// The main window moved between monitors with different display scales (WM_DPICHANGED).
#include <gtest/gtest.h>

#include "game_test_support.h"
#include "scaled_layout.h"

using namespace qs;
using namespace qs::test;

namespace {

void SendDpiChanged(HWND window, int dpi, RECT suggested) {
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

}  // namespace

TEST_F(MainWindowTest, MovingToAMonitorWithAnotherScaleLaysTheWindowOutAtItsDpiAndBack) {
    CreateWindows(false);
    ASSERT_EQ(window->Dpi(), 96);
    ExpectControlsAt(*window, 96);

    // The system suggests where the window goes (under the mouse); the size is the layout's own.
    SendDpiChanged(window->Handle(), 144, RECT{100, 50, 700, 250});
    EXPECT_EQ(window->Dpi(), 144);
    EXPECT_EQ(Outer().left, 100);
    EXPECT_EQ(Outer().top, 50);
    EXPECT_EQ(OuterWidth(), 609);
    EXPECT_EQ(OuterHeight(), 200);
    ExpectControlsAt(*window, 144);
    ExpectFontsAt144(*window);
    EXPECT_EQ(HeightOf(window->TitleBar()), 45);

    // In the wide actions layout there, and back on a 96 DPI monitor.
    window->SetBounds(100, 50, window->WideWidth(), window->ActionsHeight());
    EXPECT_EQ(OuterWidth(), 1245);
    EXPECT_EQ(OuterHeight(), 441);
    SendDpiChanged(window->Handle(), 96, RECT{200, 60, 1030, 354});
    EXPECT_EQ(window->Dpi(), 96);
    EXPECT_EQ(Outer().left, 200);
    EXPECT_EQ(Outer().top, 60);
    EXPECT_EQ(OuterWidth(), 830);
    EXPECT_EQ(OuterHeight(), 294);
    ExpectControlsAt(*window, 96);
    EXPECT_EQ(HeightOf(window->TitleBar()), 30);
    EXPECT_EQ(FontPixelHeight(window->checkButton), 16);
}

TEST_F(MainWindowTest, AnAnimationUnderWayWhenTheScaleChangesEndsAtTheLayoutOfTheNewScale) {
    CreateWindows(false);
    AnimateControl(window->Handle(), kKeep, kKeep, kKeep, window->ActionsHeight(), 0.2, L"size");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(PumpAnimationTick());
    EXPECT_EQ(OuterHeight(), 212);  // 133, 165, 191, 212
    const RECT r = Outer();
    SendDpiChanged(window->Handle(), 144, RECT{r.left, r.top, r.left + 609, r.top + 318});
    EXPECT_EQ(OuterHeight(), 318);  // proportionally, on its way
    ASSERT_TRUE(PumpUntilAnimationsEnd());
    EXPECT_EQ(OuterHeight(), 441);
    EXPECT_EQ(OuterWidth(), 609);
}
