/*
 * Checks the main window's state right after it is created without the start sequence. It covers
 * the title and class, each control's rectangle, caption, visibility and enabled state, the check
 * boxes, the title bar items, the layout size constants and the timers. It then checks that the
 * window is centred on the screen, owned by the application window, and that the application
 * window carries the taskbar entry.
 */
#include <gtest/gtest.h>

#include "skin/controls.h"
#include "window_fixture.h"

using namespace qs;
using namespace qs::test;

TEST_F(MainWindowTest, StartsCompactWithEveryControlAtItsDesignPlace) {
    CreateWindows(false);
    EXPECT_EQ(OuterWidth(), 406);
    EXPECT_EQ(OuterHeight(), 133);
    EXPECT_EQ(WindowTextOf(window->Handle()), L"Quillsync v1.2.6 - Brevalo 1.12.2");
    wchar_t cls[64];
    GetClassNameW(window->Handle(), cls, 64);
    EXPECT_STREQ(cls, L"TOrvandel");

    struct Row {
        const char* name;
        HWND control;
        RECT bounds;
        const wchar_t* caption;
        bool visible;
        bool enabled;
    };
    MainWindow& w = *window;
    // Rectangles are as skin::ChildRect reports them. focusSink at x 864 lies beyond even the wide
    // width of 830, so it can hold the focus without ever being seen. The progress bars sit at y
    // 264, below the 258-pixel groups, inside the 317 progress height.
    const Row rows[] = {
        {"statusGroup", w.statusGroup, {400, 0, 817, 258}, L"Статус", false, true},
        {"statusLogView", w.statusLogView, {8, 16, 409, 250}, L"", true, true},
        {"folderGroup", w.folderGroup, {8, 0, 393, 97}, L"Путь к папке с игрой", true, true},
        {"folderStateLabel", w.folderStateLabel, {8, 36, 377, 69}, L"Неправильный путь к папке с игрой!", true, true},
        {"folderEdit", w.folderEdit, {8, 19, 297, 43}, L"", true, true},
        {"openFolderButton", w.openFolderButton, {296, 19, 377, 40}, L"Открыть", true, true},
        {"chooseFolderButton", w.chooseFolderButton, {8, 68, 377, 89}, L"Указать", true, true},
        {"launcherFolderButton", w.launcherFolderButton, {344, 68, 377, 89}, L"TL", false, false},
        {"actionsGroup", w.actionsGroup, {8, 97, 393, 258}, L"Действия", false, false},
        {"checkButton", w.checkButton, {8, 16, 377, 57}, L"Проверить совместимость", true, true},
        {"syncButton", w.syncButton, {8, 64, 314, 105}, L"Запуск синхронизации", true, false},
        {"turboCheck", w.turboCheck, {317, 64, 375, 81}, L"Турбо", true, true},
        {"setupsCheck", w.setupsCheck, {317, 88, 385, 105}, L"Setups", true, true},
        {"exitButton", w.exitButton, {8, 112, 377, 153}, L"Выход", true, true},
        {"focusSink", w.focusSink, {864, 56, 891, 81}, L"B", true, true},
        {"forgeInstallButton", w.forgeInstallButton, {824, 264, 1073, 305}, L"Установить Forge-1.10.2-12.18.3.2316", true, false},
        {"ProgressBar(1)", w.ProgressBar(1), {8, 264, 163, 281}, nullptr, false, true},
        {"ProgressBar(2)", w.ProgressBar(2), {171, 264, 326, 281}, nullptr, false, true},
        {"ProgressBar(3)", w.ProgressBar(3), {334, 264, 490, 281}, nullptr, false, true},
        {"ProgressBar(4)", w.ProgressBar(4), {498, 264, 654, 281}, nullptr, false, true},
        {"ProgressBar(5)", w.ProgressBar(5), {662, 264, 817, 281}, nullptr, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.control, nullptr);
        RECT r = skin::ChildRect(row.control);
        EXPECT_EQ(r.left, row.bounds.left);
        EXPECT_EQ(r.top, row.bounds.top);
        EXPECT_EQ(r.right, row.bounds.right);
        EXPECT_EQ(r.bottom, row.bounds.bottom);
        // Progress bars carry nullptr, so their captions are not checked.
        if (row.caption) {
            EXPECT_EQ(WindowTextOf(row.control), row.caption);
        }
        // This reads the WS_VISIBLE bit only, so children of a hidden group still count as
        // visible. checkButton is an example: it is expected to have the bit while actionsGroup
        // does not.
        EXPECT_EQ(HasStyle(row.control, WS_VISIBLE), row.visible);
        EXPECT_EQ(IsWindowEnabled(row.control) != FALSE, row.enabled);
    }
    EXPECT_EQ(SendMessageW(w.turboCheck, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(w.setupsCheck, BM_GETCHECK, 0, 0), BST_CHECKED);

    EXPECT_EQ(WindowTextOf(w.TitleItem(0)), L"Setups+");
    EXPECT_FALSE(HasStyle(w.TitleItem(0), WS_VISIBLE));
    EXPECT_EQ(WindowTextOf(w.TitleItem(1)), L"Forge Install");
    EXPECT_TRUE(HasStyle(w.TitleItem(1), WS_VISIBLE));
    ASSERT_NE(w.CloseBox(), nullptr);
    // The visible title item sits at the right, next to the close box.
    RECT item = skin::ChildRect(w.TitleItem(1)), close = skin::ChildRect(w.CloseBox());
    EXPECT_LE(item.right, close.left);
    // More than half of 406 means the item sits in the right half of the title bar.
    EXPECT_GT(item.left, 406 / 2);

    EXPECT_EQ(w.CompactWidth(), 406);
    EXPECT_EQ(w.CompactHeight(), 133);
    EXPECT_EQ(w.ActionsHeight(), 294);
    EXPECT_EQ(w.WideWidth(), 830);
    EXPECT_EQ(w.ProgressHeight(), 317);
    // The folder check runs once a second, and neither timer has started before the start sequence
    // runs.
    EXPECT_EQ(w.folderCheckTimer.interval, 1000u);
    EXPECT_FALSE(w.folderCheckTimer.enabled);
    EXPECT_FALSE(w.dispatchTimer.enabled);
}

TEST_F(MainWindowTest, CentredOnTheScreenAndOwnedByTheApplicationWindow) {
    CreateWindows(false);
    RECT r = Outer();
    // Centring uses integer halves: 133 / 2 = 66, so on a 1080-pixel screen the top is 540 − 66 =
    // 474.
    EXPECT_EQ(r.left, GetSystemMetrics(SM_CXSCREEN) / 2 - 406 / 2);
    EXPECT_EQ(r.top, GetSystemMetrics(SM_CYSCREEN) / 2 - 133 / 2);
    // For a top-level window, GWLP_HWNDPARENT holds its owner.
    EXPECT_EQ(reinterpret_cast<HWND>(GetWindowLongPtrW(window->Handle(), GWLP_HWNDPARENT)),
              Application::Instance().Window());
    EXPECT_EQ(WindowTextOf(Application::Instance().Window()), L"Brevalo Update");
    // The taskbar entry is the application's (with its title), not the form's.
    EXPECT_FALSE(GetWindowLongW(window->Handle(), GWL_EXSTYLE) & WS_EX_APPWINDOW);
    EXPECT_FALSE(GetWindowLongW(Application::Instance().Window(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    // The cleanup dialog exists from creation but stays hidden.
    EXPECT_FALSE(HasStyle(dialog->Handle(), WS_VISIBLE));
}
