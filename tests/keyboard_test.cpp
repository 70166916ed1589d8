// The main window from the keyboard: the Tab order, pressing buttons and toggling check boxes
// with Enter and Space, and the focus marks that appear only once the keyboard is used.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "skin/keyboard.h"
#include "sync_fixture.h"

using namespace qs;
using namespace qs::test;

namespace {

// A key pressed on the focused control, as the program's message loop handles it.
void PressKey(HWND window, WPARAM key, bool shift = false) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
    HWND target = GetFocus() ? GetFocus() : window;
    MSG msg{target, WM_KEYDOWN, key, 1, static_cast<DWORD>(GetMessageTime()), {}};
    if (!skin::HandleFormKey(msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    msg.message = WM_KEYUP;
    msg.lParam = static_cast<LPARAM>(0xC0000001);
    if (!skin::HandleFormKey(msg)) DispatchMessageW(&msg);
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
    PumpFor(20);
}

class KeyboardTest : public GameWindowTest {
protected:
    std::string Name(HWND hwnd) const {
        const MainWindow& w = *window;
        const std::pair<HWND, const char*> names[] = {
            {w.openFolderButton, "open"}, {w.chooseFolderButton, "choose"}, {w.launcherFolderButton, "TL"},
            {w.checkButton, "check"},     {w.syncButton, "sync"},           {w.turboCheck, "turbo"},
            {w.setupsCheck, "setups"},    {w.exitButton, "exit"},           {w.TitleItem(0), "Setups+"},
            {w.TitleItem(1), "Forge Install"}, {w.focusSink, "focus sink"}, {w.forgeInstallButton, "forge button"},
        };
        for (const auto& [h, name] : names)
            if (h == hwnd) return name;
        return hwnd ? "other" : "none";
    }
    // Where each Tab (or Shift+Tab) takes the focus, starting on the focus sink.
    std::vector<std::string> Walk(size_t presses, bool backwards) {
        window->ParkFocus();
        std::vector<std::string> seen;
        for (size_t i = 0; i < presses; ++i) {
            PressKey(window->Handle(), VK_TAB, backwards);
            seen.push_back(Name(GetFocus()));
        }
        return seen;
    }
};

}  // namespace

TEST_F(KeyboardTest, TabVisitsTheEnabledControlsInOrderAndNothingTheMouseCannotReach) {
    CreateWindows(false);
    PumpFor(50);  // the window's showing parks the focus
    using Order = std::vector<std::string>;
    struct Row {
        const char* name;
        bool validFolder;
        bool launcherOffered;
        bool syncEnabled;
        Order forward;  // from the focus sink, one past the last to show the wrap
    };
    const Row rows[] = {
        {"invalid folder", false, false, false, {"open", "choose", "open"}},
        {"invalid folder, launcher's folder offered", false, true, false, {"open", "choose", "TL", "open"}},
        {"valid folder, nothing to synchronise", true, false, false,
         {"open", "choose", "check", "turbo", "setups", "exit", "Setups+", "Forge Install", "open"}},
        {"valid folder, launcher's folder offered, synchronisation offered", true, true, true,
         {"open", "choose", "TL", "check", "sync", "turbo", "setups", "exit", "Setups+", "Forge Install", "open"}},
    };
    const std::wstring valid = Game(L"Brevalo");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window->GameFolder = row.validFolder ? valid : *games / L"missing";
        window->LauncherFileFound = row.launcherOffered;
        window->LauncherGameDir = row.launcherOffered ? L"C:\\Games\\Elsewhere" : L"";
        window->ValidateGameFolder();
        ASSERT_TRUE(PumpUntilAnimationsEnd());
        EnableWindow(window->syncButton, row.syncEnabled);
        EXPECT_EQ(Walk(row.forward.size(), false), row.forward);
        // Shift+Tab goes the same way back, starting from the last.
        Order backward(row.forward.rbegin() + 1, row.forward.rend());
        backward.push_back(backward.front());
        EXPECT_EQ(Walk(backward.size(), true), backward);
    }
}

namespace {
class KeyboardSyncTest : public SyncWindowTest {};
}  // namespace

TEST_F(KeyboardSyncTest, EnterOnTheCheckButtonRunsTheCheckAndTheFocusMarkAppearsWithTheKeyboard) {
    PutManifest("[modlist]\r\nCount=1\r\nmod1=alpha.jar\r\n[dellist]\r\nCount=0\r\n");
    PumpFor(50);  // the window's showing parks the focus
    // A player who uses the mouse sees no focus mark.
    EXPECT_TRUE(skin::FocusMarksHidden(window->checkButton));
    SetFocus(window->checkButton);
    EXPECT_FALSE(skin::HasFocusMark(window->checkButton));
    window->ParkFocus();

    for (int i = 0; i < 10 && GetFocus() != window->checkButton; ++i) PressKey(window->Handle(), VK_TAB);
    ASSERT_EQ(GetFocus(), window->checkButton);
    EXPECT_FALSE(skin::FocusMarksHidden(window->checkButton));
    EXPECT_TRUE(skin::HasFocusMark(window->checkButton));
    EXPECT_FALSE(skin::HasFocusMark(window->exitButton));

    const size_t before = Log().size();
    PressKey(window->Handle(), VK_RETURN);
    const std::vector<std::wstring> lines = LogFrom(before);
    EXPECT_NE(std::find(lines.begin(), lines.end(), L"=====Проверка совместимости====="), lines.end());
    EXPECT_EQ(CountLines(L"[T] Конфиг загружен."), 1u);
    ASSERT_TRUE(window->LastCheck.has_value());
    EXPECT_EQ(window->LastCheck->missing.size(), 1u);
}

TEST_F(KeyboardSyncTest, SpaceTogglesACheckBoxAsAClickDoesAndTheFocusStaysOnIt) {
    PumpFor(50);  // the window's showing parks the focus
    SetCheck(window->turboCheck, true);
    SetFocus(window->turboCheck);
    const size_t before = Log().size();
    PressKey(window->Handle(), VK_SPACE);
    EXPECT_EQ(SendMessageW(window->turboCheck, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(GetFocus(), window->turboCheck);
    const std::vector<std::wstring> lines = LogFrom(before);
    bool reported = false;
    for (const auto& line : lines) reported = reported || line.find(L"Режим турбо деактивирован.") != std::wstring::npos;
    EXPECT_TRUE(reported);
    EXPECT_EQ(ReadSetting(L"Turbo"), L"0");

    // Enter does not toggle a check box.
    PressKey(window->Handle(), VK_RETURN);
    EXPECT_EQ(SendMessageW(window->turboCheck, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(KeyboardSyncTest, SpaceOnAButtonPressesIt) {
    PumpFor(50);  // the window's showing parks the focus
    SetFocus(window->exitButton);
    PressKey(window->Handle(), VK_SPACE);
    PumpFor(50);
    EXPECT_TRUE(window->dispatchTimer.closing);
}

TEST_F(KeyboardSyncTest, TheCleanupDialogFromTheKeyboard) {
    PumpFor(50);  // the window's showing parks the focus
    ForceDirectories(Version());
    WriteFileBytes(Version() + L"old.jar", "old");
    WriteFileBytes(Version() + L"stale.jar", "stale");
    OfferForDeletion({L"old.jar", L"stale.jar"});
    dialog->Show();
    SetForegroundWindow(dialog->Handle());
    PumpFor(50);
    ASSERT_EQ(dialog->ItemCount(), 2);
    EXPECT_EQ(skin::TabOrder(dialog->Handle()), (std::vector<HWND>{dialog->deleteList, dialog->deleteButton}));

    // Tab to the list, Space keeps the first file (unchecks it), Tab to "Удалить", Enter.
    SetFocus(dialog->Handle());
    PressKey(dialog->Handle(), VK_TAB);
    ASSERT_EQ(GetFocus(), dialog->deleteList);
    SendMessageW(dialog->deleteList, LB_SETCARETINDEX, 0, FALSE);
    PressKey(dialog->Handle(), VK_SPACE);
    EXPECT_FALSE(dialog->Checked(0));
    EXPECT_TRUE(dialog->Checked(1));
    PressKey(dialog->Handle(), VK_TAB);
    ASSERT_EQ(GetFocus(), dialog->deleteButton);
    PressKey(dialog->Handle(), VK_RETURN);
    EXPECT_TRUE(FileExists(Version() + L"old.jar"));
    EXPECT_FALSE(FileExists(Version() + L"stale.jar"));
    EXPECT_FALSE(IsWindowVisible(dialog->Handle()));
}

TEST_F(KeyboardSyncTest, NoKeyWorksInAWindowThatIsDisabled) {
    PumpFor(50);  // the window's showing parks the focus
    SetFocus(window->exitButton);
    EnableWindow(window->Handle(), FALSE);  // as during a synchronisation run
    const HWND focus = GetFocus();
    PressKey(window->Handle(), VK_SPACE);
    PressKey(window->Handle(), VK_RETURN);
    PressKey(window->Handle(), VK_TAB);
    EXPECT_FALSE(window->dispatchTimer.closing);
    EXPECT_EQ(GetFocus(), focus);
    EnableWindow(window->Handle(), TRUE);
}
