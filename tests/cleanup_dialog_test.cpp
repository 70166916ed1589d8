/*
 * Tests the cleanup dialog through a SyncWindowTest fixture. ShowWith stages a hand-over: it
 * offers names for deletion, stores a keep-list under Settings/WhiteList, disables the main window
 * and shows the dialog. The tests then read check states, send mouse and key messages to the list
 * box, and press the delete button. They check the log lines written after the press, which files
 * are left in the version folder, the rewritten keep-list, and whether the main window is back.
 * Layout, animation end positions, path names, long names and an unwritable settings file are also
 * covered.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "skin/controls.h"
#include "sync_fixture.h"

using namespace qs;
using namespace qs::test;

namespace {

using Lines = std::vector<std::wstring>;

// Each test gets a fresh main window and cleanup dialog from SyncWindowTest. Files are offered
// through OfferForDeletion, not found by a scan.
class CleanupDialogTest : public SyncWindowTest {
protected:
    // The hand-over as a run makes it, with the given removable files and keep-list.
    void ShowWith(const Lines& deletable, const std::wstring& keepList) {
        // The order matters: the names are offered and the keep-list stored before the main window
        // is disabled and the dialog shown. Later tests expect the dialog to enable the main
        // window again.
        OfferForDeletion(deletable);
        window->SettingsIni->WriteString(L"Settings", L"WhiteList", keepList);
        EnableWindow(window->Handle(), FALSE);
        window->ShowCleanupDialog();
    }
    std::wstring KeepList() const {
        // Reads the file straight from disk rather than through SettingsIni, so the value seen is
        // the one actually written. The 65536-character buffer is well above the 2047 limit that
        // LongKeepListIsNotCut goes past. The "<absent>" default tells a missing key apart from an
        // empty value.
        std::wstring value(65536, L'\0');
        DWORD n = GetPrivateProfileStringW(L"Settings", L"WhiteList", L"<absent>", value.data(), 65536,
                                           window->SettingsIni->Path().c_str());
        // GetPrivateProfileStringW returns the number of characters copied, so the string is cut
        // back to exactly the stored value.
        value.resize(n);
        return value;
    }
    std::vector<bool> CheckStates() const {
        std::vector<bool> states;
        // The states are read in list order, so index i matches the i-th name passed to ShowWith,
        // duplicates included.
        for (int i = 0; i < dialog->ItemCount(); ++i) states.push_back(dialog->Checked(i));
        return states;
    }
    void PressDelete() {
        // The log size is recorded before the click, so LogFrom(runStart) holds only the lines
        // this press wrote. The tests read their results right after the send returns, so they
        // rely on the click's work finishing inside SendMessageW.
        runStart = Log().size();
        SendMessageW(dialog->deleteButton, BM_CLICK, 0, 0);
    }
    size_t runStart = 0;
};

// Runs without ShowWith, so it checks the dialog as built: hidden, topmost, with no system menu
// and no close box.
TEST_F(CleanupDialogTest, LayoutAndCheckList) {
    RECT outer = dialog->Bounds();
    EXPECT_EQ(outer.right - outer.left, 553);
    EXPECT_EQ(outer.bottom - outer.top, 279);
    RECT client;
    GetClientRect(dialog->Client(), &client);
    EXPECT_EQ(client.right, 537);
    EXPECT_EQ(client.bottom, 241);
    EXPECT_EQ(WindowTextOf(dialog->Handle()), L"Очистка лишних файлов");
    EXPECT_TRUE(GetWindowLongW(dialog->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_FALSE(GetWindowLongW(dialog->Handle(), GWL_STYLE) & WS_SYSMENU);
    EXPECT_EQ(dialog->CloseBox(), nullptr);
    EXPECT_FALSE(IsWindowVisible(dialog->Handle()));

    struct Row {
        const char* name;
        HWND control;
        RECT bounds;
    };
    // Expected rectangles as left, top, right, bottom, as skin::ChildRect reports them for each
    // control.
    const Row rows[] = {
        {"listGroup", dialog->listGroup, {8, 8, 529, 233}},
        {"promptLabel", dialog->promptLabel, {0, 8, 505, 49}},
        {"deleteList", dialog->deleteList, {8, 48, 513, 185}},
        {"deleteButton", dialog->deleteButton, {8, 192, 513, 217}},
    };
    for (const Row& row : rows) {
        // Names the failing row in the assertion output, since all four rows share the same
        // checks.
        SCOPED_TRACE(row.name);
        RECT r = skin::ChildRect(row.control);
        EXPECT_EQ(r.left, row.bounds.left);
        EXPECT_EQ(r.top, row.bounds.top);
        EXPECT_EQ(r.right, row.bounds.right);
        EXPECT_EQ(r.bottom, row.bounds.bottom);
    }
    EXPECT_EQ(WindowTextOf(dialog->promptLabel),
              L"Файлы из следующего списка можно удалить.\r\nСнимите галочки около файлов, которые хотите оставить.");
    EXPECT_EQ(WindowTextOf(dialog->deleteButton), L"Удалить");
    // A real list box with its strings, so that screen readers read the item texts.
    wchar_t cls[32] = {};
    GetClassNameW(dialog->deleteList, cls, 32);
    EXPECT_STREQ(cls, L"ListBox");
    // Owner-drawn with a fixed item height lets the dialog draw its own check boxes.
    // LBS_HASSTRINGS keeps the names in the list box, so LB_GETTEXT still returns them.
    EXPECT_TRUE(HasStyle(dialog->deleteList, LBS_OWNERDRAWFIXED | LBS_HASSTRINGS));
    EXPECT_EQ(SendMessageW(dialog->deleteList, LB_GETITEMHEIGHT, 0, 0), 16);
}

TEST_F(CleanupDialogTest, ShowingFillsTheListCheckedUnlessKept) {
    window->Console(L"before");
    RECT main = Outer();
    // The keep-list is stored as names joined with no separator. The expected states show exact,
    // case-sensitive matching: b.jar is kept, and the repeated a.jar stays as a fifth item that is
    // also checked.
    ShowWith({L"a.jar", L"aa.jar", L"OptiFine.jar", L"b.jar", L"a.jar"}, L"aa.jaroptifine.jarb.jar");
    EXPECT_FALSE(IsWindowVisible(window->Handle()));
    EXPECT_TRUE(IsWindowVisible(dialog->Handle()));
    // Read before the animation runs, so it shows the starting place, which matches the main
    // window's left edge and width.
    RECT start = dialog->Bounds();
    EXPECT_EQ(start.left, main.left) << "the dialog starts in the main window's place";
    EXPECT_EQ(start.right - start.left, main.right - main.left);
    ASSERT_EQ(dialog->ItemCount(), 5);
    EXPECT_EQ(dialog->ItemText(2), L"OptiFine.jar");
    // a.jar is not kept by a stored aa.jar; OptiFine.jar is not kept by optifine.jar.
    EXPECT_EQ(CheckStates(), (std::vector<bool>{true, false, true, false, true}));
    ASSERT_TRUE(PumpUntil([&] { return !AnimationBusy(); }, 5000));
    RECT end = dialog->Bounds();
    // The centre is found with integer halves: 553/2 is 276 and 279/2 is 139. On a 1920-wide
    // screen the left edge ends at 960-276=684.
    EXPECT_EQ(end.left, GetSystemMetrics(SM_CXSCREEN) / 2 - 276);
    EXPECT_EQ(end.top, GetSystemMetrics(SM_CYSCREEN) / 2 - 139);
    EXPECT_EQ(end.right - end.left, 553);
    EXPECT_EQ(end.bottom - end.top, 279);
    // The Console call above is the only line expected, so the log was anchored at index 0 before
    // the dialog was shown.
    EXPECT_EQ(LogFrom(0), Lines{L"[T] before"}) << "showing writes nothing";

    // A second showing offers the same names again.
    ShowWindow(dialog->Handle(), SW_HIDE);
    // Showing again with the same offer gives 5 items, not 10, so Show rebuilds the list rather
    // than adding to it.
    dialog->Show();
    EXPECT_EQ(dialog->ItemCount(), 5);
}

TEST_F(CleanupDialogTest, ClickOnTheBoxOrSpaceTogglesAnItem) {
    ShowWith({L"x.jar", L"y.jar"}, L"");
    ASSERT_EQ(CheckStates(), (std::vector<bool>{true, true}));
    RECT item;
    SendMessageW(dialog->deleteList, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
    // x=6 lands on the item's check box and x=100 on its text. Both points use the vertical middle
    // of item 1's rectangle.
    const LPARAM onBox = MAKELPARAM(6, (item.top + item.bottom) / 2);
    const LPARAM onText = MAKELPARAM(100, (item.top + item.bottom) / 2);
    // The tests send both button down and button up; only the click on the box changes item 1.
    SendMessageW(dialog->deleteList, WM_LBUTTONDOWN, MK_LBUTTON, onBox);
    SendMessageW(dialog->deleteList, WM_LBUTTONUP, 0, onBox);
    EXPECT_EQ(CheckStates(), (std::vector<bool>{true, false}));
    SendMessageW(dialog->deleteList, WM_LBUTTONDOWN, MK_LBUTTON, onText);
    SendMessageW(dialog->deleteList, WM_LBUTTONUP, 0, onText);
    EXPECT_EQ(CheckStates(), (std::vector<bool>{true, false})) << "the text only selects";
    SendMessageW(dialog->deleteList, LB_SETCURSEL, 0, 0);  // the keyboard's way to the first item
    // Space toggles the item at the current selection, so pressing it twice on item 0 brings it
    // back to checked.
    SendMessageW(dialog->deleteList, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(CheckStates(), (std::vector<bool>{false, false}));
    SendMessageW(dialog->deleteList, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(CheckStates(), (std::vector<bool>{true, false}));
}

// Checked files are deleted and reported, unchecked ones kept and remembered; the keep-list is
// rewritten without damaging other names, and the main window comes back.
TEST_F(CleanupDialogTest, DeletesCheckedFilesReportsAndHandsBack) {
    // Four of the five offered names exist on disk. gone.jar does not, so deleting it fails, it is
    // logged as an error and it is left out of the count of 3.
    for (const wchar_t* f : {L"del1.jar", L"a.jar", L"keep.jar", L"del2.jar"}) WriteFileBytes(Version() + f, "x");
    window->Console(L"before");
    ShowWith({L"del1.jar", L"gone.jar", L"a.jar", L"keep.jar", L"del2.jar"}, L"aa.jara.jar");
    // a.jar starts unchecked because the stored list holds it as a whole entry. aa.jar matches
    // none of the offered names.
    ASSERT_EQ(CheckStates(), (std::vector<bool>{true, true, false, true, true}));
    dialog->SetChecked(2, true);   // a.jar was kept; now delete it
    dialog->SetChecked(3, false);  // keep.jar
    ASSERT_TRUE(PumpUntil([&] { return !AnimationBusy(); }, 5000));
    // The move comes after the animation has ended, so no running animation overrides the new
    // place.
    SetWindowPos(dialog->Handle(), nullptr, 40, 30, 600, 300, SWP_NOZORDER | SWP_NOACTIVATE);  // as if dragged
    const std::wstring memoBefore = WindowTextOf(window->statusLogView);

    PressDelete();

    // The list starts with a lone space line because the log already held "before". Compare
    // NothingCheckedDeletesNothingAndKeepsEveryName, where the log is empty.
    EXPECT_EQ(LogFrom(runStart), (Lines{L" ", L"======Удаление лишних модов=====", L"Удален мод: del1.jar",
                                        L"Ошибка удаления мода: gone.jar", L"Удален мод: a.jar", L"Удален мод: del2.jar",
                                        L"=======Завершение удаления======", L"Кол-во удаленных файлов: 3"}));
    EXPECT_FALSE(FileExists(Version() + L"del1.jar"));
    EXPECT_FALSE(FileExists(Version() + L"a.jar"));
    EXPECT_TRUE(FileExists(Version() + L"keep.jar"));
    // a.jar is dropped without touching aa.jar, and keep.jar is added at the end.
    EXPECT_EQ(KeepList(), L"aa.jarkeep.jar");
    EXPECT_EQ(WindowTextOf(window->statusLogView).substr(0, memoBefore.size()), memoBefore);
    // 26 is the length of the count line, so the view ends exactly with it.
    EXPECT_EQ(WindowTextOf(window->statusLogView).substr(WindowTextOf(window->statusLogView).size() - 26), L"Кол-во удаленных файлов: 3")
        << "the helper line is gone again";

    EXPECT_FALSE(IsWindowVisible(dialog->Handle()));
    EXPECT_TRUE(IsWindowVisible(window->Handle()));
    EXPECT_TRUE(IsWindowEnabled(window->Handle()));
    EXPECT_TRUE(window->RestoreAfterCleanup);
    RECT start = Outer();
    // The main window first takes the dialog's dragged place and size, 40 and 600, and only then
    // animates to its own size.
    EXPECT_EQ(start.left, 40) << "the main window shows up where the dialog was";
    EXPECT_EQ(start.right - start.left, 600);
    ASSERT_TRUE(PumpUntil([&] { return !AnimationBusy(); }, 5000));
    const int wf = window->WideWidth(), ha = window->ActionsHeight();
    EXPECT_EQ(OuterWidth(), wf);
    EXPECT_EQ(OuterHeight(), ha);
    // Centring rounds with nearbyint. For example, screen 1920 and width 801 give 559.5, which
    // becomes 560 under the default round-to-even mode.
    EXPECT_EQ(Outer().left, static_cast<int>(std::nearbyint((GetSystemMetrics(SM_CXSCREEN) - wf) / 2.0)));
    EXPECT_EQ(Outer().top, static_cast<int>(std::nearbyint((GetSystemMetrics(SM_CYSCREEN) - ha) / 2.0)));
}

TEST_F(CleanupDialogTest, NothingCheckedDeletesNothingAndKeepsEveryName) {
    for (const wchar_t* f : {L"p.jar", L"q.jar"}) WriteFileBytes(Version() + f, "x");
    ShowWith({L"p.jar", L"q.jar"}, L"");
    // With nothing checked, every name offered goes onto the keep-list in list order, and no file
    // is touched.
    dialog->SetChecked(0, false);
    dialog->SetChecked(1, false);
    PressDelete();
    EXPECT_EQ(LogFrom(runStart), (Lines{L"======Удаление лишних модов=====", L"Кол-во удаленных файлов: 0"}))
        << "an empty log gets no separator; no closing line without deletions";
    EXPECT_EQ(KeepList(), L"p.jarq.jar");
    EXPECT_TRUE(FileExists(Version() + L"p.jar"));
    EXPECT_TRUE(FileExists(Version() + L"q.jar"));
    EXPECT_TRUE(IsWindowVisible(window->Handle()));
}

// Names that are not plain file names are never deleted, even when they reach the list.
TEST_F(CleanupDialogTest, OnlyFilesInsideTheModsFolderAreDeleted) {
    WriteFileBytes(game->Path() + L"\\mods\\outside.jar", "x");
    WriteFileBytes(Version() + L"inside.jar", "x");
    // "..\\outside.jar" would resolve from the version folder to the file created above. It is
    // reported as a failed deletion instead, and the file stays.
    ShowWith({L"..\\outside.jar", L"inside.jar"}, L"");
    PressDelete();
    EXPECT_EQ(LogFrom(runStart), (Lines{L"======Удаление лишних модов=====", L"Ошибка удаления мода: ..\\outside.jar",
                                        L"Удален мод: inside.jar", L"=======Завершение удаления======",
                                        L"Кол-во удаленных файлов: 1"}));
    EXPECT_TRUE(FileExists(game->Path() + L"\\mods\\outside.jar"));
}

// A keep-list that cannot be written does not hold the player in the dialog: the deletions go
// ahead, the failed write is reported once by the default error report, and the main window
// comes back.
TEST_F(CleanupDialogTest, AnUnwritableSettingsFileStillHandsBack) {
    for (const wchar_t* f : {L"del.jar", L"keep.jar"}) WriteFileBytes(Version() + f, "x");
    ShowWith({L"del.jar", L"keep.jar"}, L"");
    dialog->SetChecked(1, false);
    // A folder in the settings file's place: every write is refused.
    const std::wstring settings = window->SettingsIni->Path();
    // The settings file is replaced by a folder of the same name, so every write to it fails.
    ASSERT_TRUE(DeleteFileW(settings.c_str()));
    ASSERT_TRUE(CreateDirectoryW(settings.c_str(), nullptr));
    // DialogAnswerer records message boxes and answers them, so the error report does not block
    // PressDelete.
    DialogAnswerer answerer;
    PressDelete();
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].caption, L"Quillsync");
    EXPECT_TRUE(HasText(answerer.Seen()[0], L"Unable to write to " + settings));
    EXPECT_EQ(LogFrom(runStart), (Lines{L"======Удаление лишних модов=====", L"Удален мод: del.jar",
                                        L"=======Завершение удаления======", L"Кол-во удаленных файлов: 1"}));
    EXPECT_FALSE(FileExists(Version() + L"del.jar"));
    EXPECT_TRUE(FileExists(Version() + L"keep.jar"));
    EXPECT_FALSE(IsWindowVisible(dialog->Handle()));
    EXPECT_TRUE(IsWindowVisible(window->Handle()));
    EXPECT_TRUE(IsWindowEnabled(window->Handle()));
    // Pumping for a while after the press shows that no second report was queued for later.
    PumpFor(300);
    EXPECT_EQ(answerer.Seen().size(), 1u) << "reported once";
    // Removes the folder so the settings path is free again for cleanup.
    RemoveDirectoryW(settings.c_str());
}

// Long names are reported whole, the failed deletion as the done one.
TEST_F(CleanupDialogTest, LongNamesAreReportedWhole) {
    // Each name is 1+235+4 = 240 characters. Only the second one is created, so the first is
    // logged as a failed deletion.
    const std::wstring gone = L"g" + std::wstring(235, L'x') + L".jar", there = L"t" + std::wstring(235, L'x') + L".jar";
    WriteFileBytes(Version() + there, "x");
    ShowWith({gone, there}, L"");
    PressDelete();
    EXPECT_EQ(LogFrom(runStart), (Lines{L"======Удаление лишних модов=====", L"Ошибка удаления мода: " + gone,
                                        L"Удален мод: " + there, L"=======Завершение удаления======",
                                        L"Кол-во удаленных файлов: 1"}));
}

// A keep-list longer than the store's usual 2047 characters is read and written whole.
TEST_F(CleanupDialogTest, LongKeepListIsNotCut) {
    std::wstring stored;
    // Each entry is 21 to 23 characters, 6790 characters in all, well past 2047.
    for (int i = 0; i < 300; ++i) stored += L"kept-mod-number-" + std::to_wstring(i) + L".jar";
    ASSERT_GT(stored.size(), 2047u);
    WriteFileBytes(Version() + L"kept-mod-number-299.jar", "x");
    ShowWith({L"kept-mod-number-299.jar", L"new.jar"}, stored);
    // kept-mod-number-299.jar is the last entry of the long list and still matches, so the whole
    // list was read.
    EXPECT_EQ(CheckStates(), (std::vector<bool>{false, true}));
    dialog->SetChecked(1, false);
    PressDelete();
    // The existing entries come back unchanged and in order, with new.jar added once at the end.
    EXPECT_EQ(KeepList(), stored + L"new.jar");
}

}  // namespace
