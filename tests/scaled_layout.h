/*
 * Holds the expected pixel boxes and font heights of the main window's controls and gtest helpers
 * that compare a live MainWindow against them. ExpectControlsAt walks the layout table, reads each
 * child's box through skin::ChildRect and checks every edge. ExpectFontsAt144 asks each listed
 * control for its font and compares the absolute height. Both only read the window, so they can
 * run in either order once it has been laid out at the DPI under test.
 */
#pragma once
// The main window laid out at 144 DPI (150 %): every design box with its edges multiplied by 1.5
// and rounded half up (8 -> 12, 19 -> 29, 393 -> 590), worked out by hand from the design table.
#include <gtest/gtest.h>
#include <windows.h>

#include "skin/controls.h"
#include "ui/main_window.h"

namespace qs::test {

// One row of the layout table: a label for failure messages, an accessor that picks the control
// out of a window, and the box it must have at each DPI.
struct ScaledControl {
    const char* name;
    // A captureless lambda converts to this plain function pointer, so a row can name its control
    // without holding a window.
    HWND (*control)(const MainWindow&);
    RECT design;  // at 96 DPI, relative to the parent
    // The design box times 1.5 with halves rounded up, e.g. statusGroup's right edge 817 -> 1225.5
    // -> 1226 and focusSink's 891 -> 1336.5 -> 1337.
    RECT at144;
};

// Boxes are relative to each control's own parent, not to the main window, e.g. ProgressBar(3)
// {334, 264, 490, 281} becomes {501, 396, 735, 422}.
inline const ScaledControl kScaledControls[] = {
    {"statusGroup", [](const MainWindow& w) { return w.statusGroup; }, {400, 0, 817, 258}, {600, 0, 1226, 387}},
    {"statusLogView", [](const MainWindow& w) { return w.statusLogView; }, {8, 16, 409, 250}, {12, 24, 614, 375}},
    {"folderGroup", [](const MainWindow& w) { return w.folderGroup; }, {8, 0, 393, 97}, {12, 0, 590, 146}},
    {"folderStateLabel", [](const MainWindow& w) { return w.folderStateLabel; }, {8, 36, 377, 69}, {12, 54, 566, 104}},
    {"folderEdit", [](const MainWindow& w) { return w.folderEdit; }, {8, 19, 297, 43}, {12, 29, 446, 65}},
    {"openFolderButton", [](const MainWindow& w) { return w.openFolderButton; }, {296, 19, 377, 40}, {444, 29, 566, 60}},
    {"chooseFolderButton", [](const MainWindow& w) { return w.chooseFolderButton; }, {8, 68, 377, 89}, {12, 102, 566, 134}},
    {"launcherFolderButton", [](const MainWindow& w) { return w.launcherFolderButton; }, {344, 68, 377, 89}, {516, 102, 566, 134}},
    {"actionsGroup", [](const MainWindow& w) { return w.actionsGroup; }, {8, 97, 393, 258}, {12, 146, 590, 387}},
    {"checkButton", [](const MainWindow& w) { return w.checkButton; }, {8, 16, 377, 57}, {12, 24, 566, 86}},
    {"syncButton", [](const MainWindow& w) { return w.syncButton; }, {8, 64, 314, 105}, {12, 96, 471, 158}},
    {"turboCheck", [](const MainWindow& w) { return w.turboCheck; }, {317, 64, 375, 81}, {476, 96, 563, 122}},
    {"setupsCheck", [](const MainWindow& w) { return w.setupsCheck; }, {317, 88, 385, 105}, {476, 132, 578, 158}},
    {"exitButton", [](const MainWindow& w) { return w.exitButton; }, {8, 112, 377, 153}, {12, 168, 566, 230}},
    {"focusSink", [](const MainWindow& w) { return w.focusSink; }, {864, 56, 891, 81}, {1296, 84, 1337, 122}},
    {"forgeInstallButton", [](const MainWindow& w) { return w.forgeInstallButton; }, {824, 264, 1073, 305}, {1236, 396, 1610, 458}},
    {"ProgressBar(1)", [](const MainWindow& w) { return w.ProgressBar(1); }, {8, 264, 163, 281}, {12, 396, 245, 422}},
    {"ProgressBar(2)", [](const MainWindow& w) { return w.ProgressBar(2); }, {171, 264, 326, 281}, {257, 396, 489, 422}},
    {"ProgressBar(3)", [](const MainWindow& w) { return w.ProgressBar(3); }, {334, 264, 490, 281}, {501, 396, 735, 422}},
    {"ProgressBar(4)", [](const MainWindow& w) { return w.ProgressBar(4); }, {498, 264, 654, 281}, {747, 396, 981, 422}},
    {"ProgressBar(5)", [](const MainWindow& w) { return w.ProgressBar(5); }, {662, 264, 817, 281}, {993, 396, 1226, 422}},
};

// Every control at its place for the DPI (96: the design; 144: the scaled table).
inline void ExpectControlsAt(const MainWindow& w, int dpi) {
    for (const ScaledControl& row : kScaledControls) {
        // Tags every failing check below with the control and DPI, because the four edge checks
        // alone would not say which row failed.
        SCOPED_TRACE(testing::Message() << row.name << " at " << dpi << " DPI");
        // Any DPI other than 144 is compared against the design boxes, so 120 would expect the
        // unscaled layout.
        const RECT expected = dpi == 144 ? row.at144 : row.design;
        const RECT r = skin::ChildRect(row.control(w));
        // RECT has no equality operator, so the edges are compared one by one, which also shows
        // which edge is off.
        EXPECT_EQ(r.left, expected.left);
        EXPECT_EQ(r.top, expected.top);
        EXPECT_EQ(r.right, expected.right);
        EXPECT_EQ(r.bottom, expected.bottom);
    }
}

// The character height of a control's font, in pixels.
inline int FontPixelHeight(HWND control) {
    // Zero-initialised, so when the control reports no font or GetObjectW fails, lfHeight stays 0
    // and the height reads as 0.
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof(font), &font);
    // A negative lfHeight is a character height and a positive one a cell height; dropping the
    // sign makes -24 and 24 both read as 24.
    return font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
}

// Fonts of the design (pixel heights at 96 DPI) at 144 DPI.
inline void ExpectFontsAt144(const MainWindow& w) {
    // Each expected height is the design height times 1.5 with halves rounded up: 16 -> 24, 11 ->
    // 16.5 -> 17, 13 -> 19.5 -> 20.
    const struct {
        const char* name;
        HWND control;
        int px;
    } rows[] = {
        {"checkButton, Comic Sans MS 16", w.checkButton, 24},
        {"folderStateLabel, Comic Sans MS 16", w.folderStateLabel, 24},
        {"folderGroup, Comic Sans MS 11 bold", w.folderGroup, 17},
        {"openFolderButton, Tahoma 11", w.openFolderButton, 17},
        {"forgeInstallButton, Comic Sans MS 13 bold", w.forgeInstallButton, 20},
        {"title item, Tahoma 11", w.TitleItem(1), 17},
    };
    for (const auto& row : rows) {
        // The trace names the control and the design font, so a failure shows which font is wrong.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FontPixelHeight(row.control), row.px);
    }
}

}  // namespace qs::test
