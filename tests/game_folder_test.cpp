/*
 * Tests the game folder check, its captions, the launcher-folder comparison and the grow and
 * collapse size rules as plain functions, then drives the main window through the fixture. The
 * window tests place the window, call ValidateGameFolder or click a control, pump messages until
 * animations end, and compare the label, the visibility of controls, the saved settings and the
 * outer bounds. Dialogs shown by the program are answered by DialogAnswerer callbacks that poll
 * and press buttons. Other programs are imitated by ForeignWindow and a helper process.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>

#include "game/game_folder.h"
#include "game_test_support.h"
#include "util/handles.h"
#include "window_fixture.h"

using namespace qs;
using namespace qs::test;

namespace {

// The captions FolderOutcomeCaption must return; the window tests also compare the state label
// against them.
const wchar_t kValid[] = L"Правильная директория!";
const wchar_t kMissingVersion[] = L"Отсутствует нужная версия!";
const wchar_t kWrongPath[] = L"Неправильный путь к папке с игрой!";

// A plain top-level window of a given class and title, as another program would show it.
class ForeignWindow {
public:
    // The class uses DefWindowProcW, so the window does nothing itself; only its class name and
    // title matter to the code that looks for it. A second RegisterClassW for the same class
    // fails, but the already registered class still lets CreateWindowExW succeed.
    ForeignWindow(const wchar_t* cls, const wchar_t* title) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = cls;
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(0, cls, title, WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    // IsWindow is checked first, so a window that something else already destroyed is not
    // destroyed again.
    ~ForeignWindow() {
        if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    }
    // Copying is deleted so exactly one object destroys the handle.
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;
    HWND Handle() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

// Returns false if the clipboard cannot be opened, holds no Unicode text, or cannot be locked. The
// text is copied before GlobalUnlock because the pointer is only good while locked, and
// CloseClipboard runs on every path after a successful open.
bool ClipboardText(std::wstring& text) {
    if (!OpenClipboard(nullptr)) return false;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    bool ok = false;
    if (data) {
        if (auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = p;
            GlobalUnlock(data);
            ok = true;
        }
    }
    CloseClipboard();
    return ok;
}

// The caption of the selected folder in the folder picker's tree.
std::wstring SelectedTreeItem(HWND dialog) {
    // Takes the first tree view child of the picker; TVGN_CARET gives its selected item. Nothing
    // selected or an unreadable item yields an empty string, so callers polling for a name simply
    // keep waiting.
    HWND tree = FindWindowExW(dialog, nullptr, WC_TREEVIEWW, nullptr);
    auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    wchar_t text[MAX_PATH] = {};
    TVITEMW tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = MAX_PATH;
    if (!item || !SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv))) return {};
    return text;
}

}  // namespace

// Rule shown by the rows: a versions folder with its 1.12.2 subfolder and an assets folder is
// Valid; versions with either of the other two missing is MissingVersion; without versions it is
// WrongPath whatever else is present, including a path that does not exist.
TEST(GameFolder, OutcomeFollowsVersionsVersionAndAssets) {
    struct Row {
        const char* name;
        GameFolderParts parts;
        bool folderExists;
        FolderOutcome expected;
    };
    const Row rows[] = {
        {"complete", {true, true, true}, true, FolderOutcome::Valid},
        {"versions without 1.12.2", {true, false, true}, true, FolderOutcome::MissingVersion},
        {"versions\\1.12.2 without assets", {true, true, false}, true, FolderOutcome::MissingVersion},
        {"only versions", {true, false, false}, true, FolderOutcome::MissingVersion},
        {"assets without versions", {false, false, true}, true, FolderOutcome::WrongPath},
        {"empty folder", {false, false, false}, true, FolderOutcome::WrongPath},
        {"no folder at all", {false, false, false}, false, FolderOutcome::WrongPath},
    };
    // Each row gets its own numbered subfolder, so one row's folders cannot affect another's; for
    // the last row nothing is created at all.
    TempDir dir;
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::wstring folder = dir / (L"game" + std::to_wstring(++n));
        if (row.folderExists) MakeGameFolder(folder, row.parts);
        EXPECT_EQ(CheckGameFolder(folder, L"1.12.2"), row.expected);
    }
}

// Plain files standing where the folders belong are not taken as folders: a file named versions
// gives WrongPath like no versions at all, and a file for versions\1.12.2 or for assets drops the
// result to MissingVersion.
TEST(GameFolder, FilesInPlaceOfTheFoldersDoNotCount) {
    TempDir dir;
    const std::wstring a = dir / L"a", b = dir / L"b", c = dir / L"c";
    ForceDirectories(a);
    WriteFileBytes(a + L"\\versions", "x");
    EXPECT_EQ(CheckGameFolder(a, L"1.12.2"), FolderOutcome::WrongPath);
    MakeGameFolder(b, {true, false, true});
    WriteFileBytes(b + L"\\versions\\1.12.2", "x");
    EXPECT_EQ(CheckGameFolder(b, L"1.12.2"), FolderOutcome::MissingVersion);
    MakeGameFolder(c, {true, true, false});
    WriteFileBytes(c + L"\\assets", "x");
    EXPECT_EQ(CheckGameFolder(c, L"1.12.2"), FolderOutcome::MissingVersion);
}

TEST(GameFolder, OutcomeCaptions) {
    EXPECT_STREQ(FolderOutcomeCaption(FolderOutcome::Valid), kValid);
    EXPECT_STREQ(FolderOutcomeCaption(FolderOutcome::MissingVersion), kMissingVersion);
    EXPECT_STREQ(FolderOutcomeCaption(FolderOutcome::WrongPath), kWrongPath);
}

// Only Latin letters compare without case: the first row matches, while the same path with
// Cyrillic letters in another case differs. A trailing backslash makes a difference, and an empty
// launcher folder differs from any game folder.
TEST(GameFolder, LauncherFolderComparesOnlyLatinLettersWithoutCase) {
    struct Row {
        const wchar_t* launcher;
        const wchar_t* game;
        bool differs;
    };
    const Row rows[] = {
        {L"C:\\Games\\Minecraft", L"c:\\games\\MINECRAFT", false},
        {L"C:\\Игры\\Minecraft", L"C:\\игры\\Minecraft", true},
        {L"C:\\ИГРЫ", L"C:\\ИГРЫ", false},
        {L"C:\\Games", L"C:\\Games\\", true},
        {L"", L"C:\\Games", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "row " << (&row - rows));
        EXPECT_EQ(LauncherFolderDiffers(row.launcher, row.game), row.differs);
    }
}

// The rows show the rules: a grow target exists only at the compact height 133 and a collapse
// target only when the size is not exactly 406 by 133; with the restore flag set there is neither.
// Left is half the screen width less half the width, with integer division, so 407 gives 640 - 203
// = 437 just like 406; 300 gives 640 - 150 = 490. The grow top is 400 - 294 / 2 = 253, and every
// collapse target is 406 by 133 at 437, 352.
TEST(GameFolder, GrowAndCollapseTargets) {
    // Screen 1280 x 800; Wc 406, Hc 133, Ha 294, the folder group ends at 97.
    auto layout = [](int width, int height, bool restore) {
        return FolderLayout{1280, 800, width, height, 406, 133, 294, 97, restore};
    };
    struct Row {
        const char* name;
        FolderLayout l;
        std::optional<WindowTarget> grow, collapse;
    };
    const Row rows[] = {
        {"compact", layout(406, 133, false), WindowTarget{640 - 203, 400 - 147, 9999, 294}, std::nullopt},
        {"compact height, wide", layout(830, 133, false), WindowTarget{640 - 415, 400 - 147, 9999, 294},
         WindowTarget{640 - 203, 400 - 48, 406, 133}},
        {"actions", layout(406, 294, false), std::nullopt, WindowTarget{640 - 203, 400 - 48, 406, 133}},
        {"wide actions", layout(830, 294, false), std::nullopt, WindowTarget{437, 352, 406, 133}},
        {"odd sizes truncate", layout(407, 133, false), WindowTarget{640 - 203, 253, 9999, 294},
         WindowTarget{437, 352, 406, 133}},
        {"compact height, narrower", layout(300, 133, false), WindowTarget{490, 253, 9999, 294},
         WindowTarget{437, 352, 406, 133}},
        {"hand-back from the cleanup dialog", layout(553, 279, true), std::nullopt, std::nullopt},
        {"hand-back at compact size", layout(406, 133, true), std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GrowTarget(row.l), row.grow);
        EXPECT_EQ(CollapseTarget(row.l), row.collapse);
    }
}

using GameFolderWindowTest = GameWindowTest;

// Each row checks one validation end to end: the label caption, the actions group visible and
// enabled only for a valid folder, both title items shown only then, and a "size" animation ending
// at the rows' bounds. A valid folder grows to 294 high and keeps the start width; any invalid one
// collapses to 406 by 133.
TEST_F(GameFolderWindowTest, EachOutcomeSetsLabelActionsTitleItemsAndWindowSize) {
    CreateWindows(false);
    struct Row {
        const char* name;
        GameFolderParts parts;
        int startWidth, startHeight;
        const wchar_t* label;
        bool valid;
        RECT expected;  // outer bounds after the animation
    };
    // Expected bounds depend on the test screen, so they are built from its size, centred the same
    // way as the grow and collapse targets.
    const int sw = ScreenWidth(), sh = ScreenHeight();
    const Row rows[] = {
        {"valid grows from compact", {}, 406, 133, kValid, true, {sw / 2 - 203, sh / 2 - 147, sw / 2 - 203 + 406, sh / 2 - 147 + 294}},
        {"missing version collapses from actions", {true, false, true}, 406, 294, kMissingVersion, false,
         {sw / 2 - 203, sh / 2 - 48, sw / 2 - 203 + 406, sh / 2 - 48 + 133}},
        {"missing assets collapses from wide", {true, true, false}, 830, 294, kMissingVersion, false,
         {sw / 2 - 203, sh / 2 - 48, sw / 2 - 203 + 406, sh / 2 - 48 + 133}},
        {"wrong path collapses from wide", {false, false, true}, 830, 294, kWrongPath, false,
         {sw / 2 - 203, sh / 2 - 48, sw / 2 - 203 + 406, sh / 2 - 48 + 133}},
        {"valid grows a wide compact window, keeping its width", {}, 830, 133, kValid, true,
         {sw / 2 - 415, sh / 2 - 147, sw / 2 - 415 + 830, sh / 2 - 147 + 294}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row uses a fresh folder g1, g2 and so on, built with the row's parts; {} builds a
        // complete, valid folder.
        window->GameFolder = Game((L"g" + std::to_wstring(++n)).c_str(), row.parts);
        PlaceWindow(row.startWidth, row.startHeight);
        window->ValidateGameFolder();
        EXPECT_EQ(WindowTextOf(window->folderEdit), window->GameFolder);
        EXPECT_EQ(WindowTextOf(window->folderStateLabel), row.label);
        EXPECT_EQ(HasStyle(window->actionsGroup, WS_VISIBLE), row.valid);
        EXPECT_EQ(IsWindowEnabled(window->actionsGroup) != FALSE, row.valid);
        EXPECT_EQ(HasStyle(window->TitleItem(0), WS_VISIBLE), row.valid);
        EXPECT_EQ(HasStyle(window->TitleItem(1), WS_VISIBLE), row.valid);
        EXPECT_TRUE(AnimationBusy());
        ASSERT_TRUE(PumpUntilAnimationsEnd());
        EXPECT_EQ(AnimationTask(), L"size");
        RECT r = Outer();
        EXPECT_EQ(r.left, row.expected.left);
        EXPECT_EQ(r.top, row.expected.top);
        EXPECT_EQ(r.right, row.expected.right);
        EXPECT_EQ(r.bottom, row.expected.bottom);
    }
}

// Here validation must start no animation and leave the outer bounds exactly as they were: an
// invalid folder already at 406 by 133, a valid folder at any height other than 133, and either
// kind while the cleanup hand-back flag is set.
TEST_F(GameFolderWindowTest, SizeIsLeftAloneWhereTheRulesSaySo) {
    CreateWindows(false);
    const std::wstring valid = Game(L"valid"), invalid = Game(L"invalid", {false, false, false});
    struct Row {
        const char* name;
        std::wstring folder;
        int width, height;
        bool restoreAfterCleanup;
    };
    const Row rows[] = {
        {"invalid folder, already exactly compact", invalid, 406, 133, false},
        {"valid folder, not at the compact height", valid, 406, 294, false},
        {"valid folder, progress height", valid, 830, 317, false},
        {"valid folder, wide", valid, 830, 294, false},
        {"invalid folder while the cleanup dialog hands back", invalid, 553, 279, true},
        {"valid compact folder while the cleanup dialog hands back", valid, 406, 133, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window->GameFolder = row.folder;
        window->RestoreAfterCleanup = row.restoreAfterCleanup;
        PlaceWindow(row.width, row.height);
        const RECT before = Outer();
        window->ValidateGameFolder();
        EXPECT_FALSE(AnimationBusy());
        // Pumping for a while catches any resize that might arrive late, not only one started
        // during the call.
        PumpFor(100);
        RECT after = Outer();
        EXPECT_TRUE(EqualRect(&before, &after));
    }
}

// The folder check tick clears the hand-back flag only when the width is exactly 830; at 553 and
// 829 it stays set. The label is updated to the valid caption in each case either way.
TEST_F(GameFolderWindowTest, FolderCheckClearsTheHandBackFlagOnlyAtTheWideWidth) {
    CreateWindows(false);
    window->GameFolder = Game(L"valid");
    for (int width : {553, 829, 830}) {
        SCOPED_TRACE(width);
        window->RestoreAfterCleanup = true;
        PlaceWindow(width, 294);
        window->OnFolderCheckTick();
        EXPECT_EQ(window->RestoreAfterCleanup, width != 830);
        EXPECT_EQ(WindowTextOf(window->folderStateLabel), kValid);
    }
}

// The TL button is shown and enabled only when the launcher file was found and its folder differs
// by LauncherFolderDiffers. Its animation, named CopyTL, narrows the choose-folder button to 329
// while it is shown and widens it back to 369 otherwise. The last row checks that it can appear
// again after being hidden.
TEST_F(GameFolderWindowTest, TlButtonShowsWhileTheLauncherFolderDiffers) {
    CreateWindows(false);
    struct Row {
        const char* name;
        bool launcherFileFound;
        std::wstring launcher, game;
        bool shown;
    };
    const Row rows[] = {
        {"different folders", true, L"C:\\Games\\TL", L"C:\\Games\\Mine", true},
        {"Latin case only", true, L"C:\\GAMES\\Minecraft", L"c:\\games\\minecraft", false},
        {"Cyrillic case", true, L"C:\\Игры\\Minecraft", L"C:\\игры\\Minecraft", true},
        {"same folder", true, L"C:\\Games", L"C:\\Games", false},
        {"no launcher file", false, L"C:\\Games\\TL", L"C:\\Games\\Mine", false},
        {"shown again", true, L"C:\\A", L"C:\\B", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window->LauncherFileFound = row.launcherFileFound;
        window->LauncherGameDir = row.launcher;
        window->GameFolder = row.game;
        window->ValidateGameFolder();
        EXPECT_EQ(HasStyle(window->launcherFolderButton, WS_VISIBLE), row.shown);
        EXPECT_EQ(IsWindowEnabled(window->launcherFolderButton) != FALSE, row.shown);
        ASSERT_TRUE(PumpUntilAnimationsEnd());
        EXPECT_EQ(WidthOf(window->chooseFolderButton), row.shown ? 329 : 369);
        EXPECT_EQ(AnimationTask(), L"CopyTL");
    }
}

// The settings give an invalid folder and the launcher file a valid one, so the TL button starts
// shown. A click takes the launcher folder, validates it, hides the button, saves it together with
// the other settings, and then the window grows to 294 high.
TEST_F(GameFolderWindowTest, TlButtonTakesTheLauncherFolderValidatesAndSaves) {
    CreateWindows(false);
    const std::wstring launcherGame = Game(L"Лаунчер game");
    WriteLauncherFolder(launcherGame);
    WriteSettingsFile({"GameFolder=" + WideToAnsi(Game(L"other", {false, false, false})), "Turbo=0"});
    window->LoadSettings();
    window->ValidateGameFolder();
    ASSERT_TRUE(HasStyle(window->launcherFolderButton, WS_VISIBLE));
    EXPECT_EQ(WindowTextOf(window->folderStateLabel), kWrongPath);
    ASSERT_TRUE(PumpUntilAnimationsEnd());

    SendMessageW(window->launcherFolderButton, BM_CLICK, 0, 0);
    EXPECT_EQ(window->GameFolder, launcherGame);
    EXPECT_EQ(WindowTextOf(window->folderEdit), launcherGame);
    EXPECT_EQ(WindowTextOf(window->folderStateLabel), kValid);
    EXPECT_FALSE(HasStyle(window->launcherFolderButton, WS_VISIBLE));
    EXPECT_EQ(ReadSetting(L"GameFolder"), launcherGame);
    EXPECT_EQ(ReadSetting(L"Turbo"), L"0");
    // ExtraOptions was not in the settings file written above, yet reads 1 after the click saves
    // the settings.
    EXPECT_EQ(ReadSetting(L"ExtraOptions"), L"1");
    ASSERT_TRUE(PumpUntilAnimationsEnd());
    EXPECT_EQ(WidthOf(window->chooseFolderButton), 369);
    EXPECT_EQ(OuterHeight(), 294);
}

// Folders for the folder picker tests. Wine's picker can lose its way to a folder one of whose
// parents has a sibling whose name begins with that parent's name (as "build" and "build-a"
// do), so these live in a folder of their own at the root of drive C, named with a fixed length.
class FolderPickerTest : public GameFolderWindowTest {
protected:
    // The name is "C:\qsp" plus two 8-digit hex fields from the process id and tick count: always
    // 22 characters, which fits the 32-character buffer, and different from run to run.
    void SetUp() override {
        GameFolderWindowTest::SetUp();
        wchar_t name[32];
        swprintf(name, 32, L"C:\\qsp%08lx%08lx", static_cast<unsigned long>(GetCurrentProcessId()),
                 static_cast<unsigned long>(GetTickCount()));
        root_ = name;
        ForceDirectories(root_);
    }
    void TearDown() override {
        GameFolderWindowTest::TearDown();
        // The tree is removed after the base teardown has run.
        RemoveTree(root_);
    }
    std::wstring PickerGame(const wchar_t* name, GameFolderParts parts = {}) {
        const std::wstring path = root_ + L"\\" + name;
        MakeGameFolder(path, parts);
        return path;
    }
    std::wstring root_;
};

// Cancel keeps the current folder, but the click still saves it and validates it again, as the
// label shows.
TEST_F(FolderPickerTest, CancellingTheFolderPickerKeepsTheFolderAndSavesIt) {
    CreateWindows(false);
    const std::wstring start = PickerGame(L"start");
    window->GameFolder = start;
    DialogAnswerer answerer(DialogAnswerer::PressCancel);
    SendMessageW(window->chooseFolderButton, BM_CLICK, 0, 0);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(window->GameFolder, start);
    // The same folder is saved and validated again.
    EXPECT_EQ(ReadSetting(L"GameFolder"), start);
    EXPECT_EQ(WindowTextOf(window->folderStateLabel), kValid);
}

// The picker must open with the current game folder selected even when that folder is invalid;
// pressing OK then keeps it, and the label reads WrongPath because the folder has no parts.
TEST_F(FolderPickerTest, FolderPickerOpensAtTheGameFolder) {
    CreateWindows(false);
    const std::wstring start = PickerGame(L"Начало", {false, false, false});
    window->GameFolder = start;
    // OK once the picker shows its start folder selected (the tree fills in after it opens).
    DialogAnswerer answerer([](HWND dialog) {
        PumpUntil([&] { return SelectedTreeItem(dialog) == L"Начало"; }, 5000);
        DialogAnswerer::PressOk(dialog);
    });
    SendMessageW(window->chooseFolderButton, BM_CLICK, 0, 0);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(window->GameFolder, start);
    EXPECT_EQ(ReadSetting(L"GameFolder"), start);
    EXPECT_EQ(WindowTextOf(window->folderStateLabel), kWrongPath);
}

TEST_F(FolderPickerTest, FolderPickerTakesAChosenFolder) {
    CreateWindows(false);
    window->GameFolder = PickerGame(L"start", {false, false, false});
    const std::wstring chosen = PickerGame(L"Выбранная");
    DialogAnswerer answerer([&](HWND dialog) {
        // The user chooses once the picker shows where it opened.
        PumpUntil([&] { return SelectedTreeItem(dialog) == L"start"; }, 5000);
        // Selecting before this moment can be undone by the picker, which would make the retry
        // loop below run longer.
        PumpFor(600);  // past the moment in which the picker still puts its start folder back
        PIDLIST_ABSOLUTE item = nullptr;
        ASSERT_TRUE(SUCCEEDED(SHParseDisplayName(chosen.c_str(), nullptr, &item, 0, nullptr)));
        // As a user on a busy machine would: choose again until the tree shows the choice.
        PumpUntil(
            [&] {
                // With wParam FALSE, lParam is taken as an item id list rather than a path string.
                // Each try pumps for 150 ms before reading the tree, for up to 5 seconds in all.
                SendMessageW(dialog, BFFM_SETSELECTIONW, FALSE, reinterpret_cast<LPARAM>(item));
                PumpFor(150);
                return SelectedTreeItem(dialog) == L"Выбранная";
            },
            5000);
        // SHParseDisplayName allocated the list with the COM task allocator, so it is freed here
        // once selecting is done.
        CoTaskMemFree(item);
        EXPECT_EQ(SelectedTreeItem(dialog), L"Выбранная");
        DialogAnswerer::PressOk(dialog);
    });
    SendMessageW(window->chooseFolderButton, BM_CLICK, 0, 0);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(window->GameFolder, chosen);
    EXPECT_EQ(WindowTextOf(window->folderEdit), chosen);
    EXPECT_EQ(ReadSetting(L"GameFolder"), chosen);
    EXPECT_EQ(WindowTextOf(window->folderStateLabel), kValid);
    EXPECT_TRUE(HasStyle(window->actionsGroup, WS_VISIBLE));
}

// CreateWindows(true) loads the settings written above; validation begins once the folder check
// timer is enabled. A double-click copies the folder to the clipboard, leaves the edit text
// unchanged with an empty selection, and shows the copied caption until the valid caption comes
// back. At least 900 ms must pass before it does, which leaves room for coarse tick counts around
// the one second.
TEST_F(GameFolderWindowTest, DoubleClickCopiesThePathAndShowsItForOneSecond) {
    WriteSettingsFile({"GameFolder=" + WideToAnsi(Game(L"Игра 1.12"))});
    CreateWindows(true);
    ASSERT_TRUE(PumpUntil([&] { return window->folderCheckTimer.enabled; }, 5000));
    ASSERT_EQ(WindowTextOf(window->folderStateLabel), kValid);
    PumpFor(300);  // somewhere inside a validation interval

    SendMessageW(window->folderEdit, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
    const DWORD clicked = GetTickCount();
    std::wstring copied;
    ASSERT_TRUE(ClipboardText(copied));
    EXPECT_EQ(copied, window->GameFolder);
    EXPECT_EQ(WindowTextOf(window->folderEdit), window->GameFolder);
    DWORD selStart = 1, selEnd = 1;
    SendMessageW(window->folderEdit, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
    EXPECT_EQ(selStart, selEnd);
    EXPECT_EQ(WindowTextOf(window->folderStateLabel), L"Скопировано в буфер обмена");
    ASSERT_TRUE(PumpUntil([&] { return WindowTextOf(window->folderStateLabel) == kValid; }, 3000));
    EXPECT_GE(GetTickCount() - clicked, 900u);
}

TEST_F(GameFolderWindowTest, TheFolderEditPassesTheFocusOn) {
    CreateWindows(false);
    // Focusing another control first means the focus really moves to the edit, which then hands it
    // to the focus sink.
    SetFocus(window->chooseFolderButton);
    SetFocus(window->folderEdit);
    EXPECT_EQ(GetFocus(), window->focusSink);
}

// Each validation checks again for an installer window: a SunAwtDialog with that exact title, or
// any QsForgeLauncher window, disables the Forge button. A SunAwtDialog with another title does
// not. Each block destroys its window before the next validation, which enables the button again.
TEST_F(GameFolderWindowTest, ForgeButtonIsDisabledWhileAnInstallerRuns) {
    CreateWindows(false);
    window->GameFolder = Game(L"valid");
    window->ValidateGameFolder();
    EXPECT_TRUE(IsWindowEnabled(window->forgeInstallButton));
    {
        ForeignWindow installer(L"SunAwtDialog", L"Mod system installer");
        window->ValidateGameFolder();
        EXPECT_FALSE(IsWindowEnabled(window->forgeInstallButton));
    }
    window->ValidateGameFolder();
    EXPECT_TRUE(IsWindowEnabled(window->forgeInstallButton));
    {
        ForeignWindow other(L"SunAwtDialog", L"Some other dialog");
        window->ValidateGameFolder();
        EXPECT_TRUE(IsWindowEnabled(window->forgeInstallButton));
    }
    {
        ForeignWindow launcher(L"QsForgeLauncher", L"Установка Forge (Не закрывай меня до конца установки!) - 42%");
        window->ValidateGameFolder();
        EXPECT_FALSE(IsWindowEnabled(window->forgeInstallButton));
    }
    window->ValidateGameFolder();
    EXPECT_TRUE(IsWindowEnabled(window->forgeInstallButton));
}

// A window with the game's class and title is not enough: without a javaw.exe process, validation
// shows no box, leaves the window open and keeps the folder check timer on.
TEST_F(GameFolderWindowTest, AGameWindowWithoutJavawGivesNoWarning) {
    CreateWindows(false);
    window->GameFolder = Game(L"valid");
    window->SetTimerEnabled(window->folderCheckTimer, true);
    ForeignWindow game(L"LWJGL", L"Minecraft 1.12.2");
    ASSERT_FALSE(IsProcessRunning(L"javaw.exe"));
    DialogAnswerer answerer;
    window->ValidateGameFolder();
    PumpFor(200);
    EXPECT_TRUE(answerer.Seen().empty());
    EXPECT_TRUE(IsWindow(game.Handle()));
    EXPECT_TRUE(window->folderCheckTimer.enabled);
}

// The helper javaw.exe shows the game window, so both the process and the window are present.
// Validation then shows one warning box; the folder check timer is off while the box is up and on
// again afterwards. After OK the game process ends and its window is gone.
TEST_F(GameFolderWindowTest, ARunningGameIsWarnedAboutAndClosed) {
    CreateWindows(false);
    window->GameFolder = Game(L"valid");
    window->SetTimerEnabled(window->folderCheckTimer, true);

    std::wstring command = L"\"" + Env(L"QS_HELPERS") + L"\\javaw.exe\" 30";
    STARTUPINFOW si{sizeof(si)};
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << GetLastError();
    // KernelHandle owns the process handle; the thread handle is not needed and is closed at once.
    KernelHandle process(pi.hProcess);
    CloseHandle(pi.hThread);
    ASSERT_TRUE(PumpUntil([] { return FindWindowW(L"LWJGL", L"Minecraft 1.12.2") != nullptr; }, 15000));
    ASSERT_TRUE(IsProcessRunning(L"javaw.exe"));

    // It starts true, so a false value can only come from the callback seeing the timer disabled
    // while the box was shown.
    bool timer5DuringBox = true;
    DialogAnswerer answerer([&](HWND box) {
        timer5DuringBox = window->folderCheckTimer.enabled;
        DialogAnswerer::PressOk(box);
    });
    window->ValidateGameFolder();
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].caption, L"Предупреждение");
    EXPECT_TRUE(HasText(answerer.Seen()[0],
                        L"Пожалуйста не запускайте игру\r\nкогда открыт Quillsync Brevalo.\r\nЭто может привести к "
                        L"непоправимым ошибкам!\r\n\r\nСохраните все данные в игре и закройте её, т.к.\r\nпосле "
                        L"нажатия \"ОК\" она будет закрыта автоматически!"));
    EXPECT_FALSE(timer5DuringBox);
    EXPECT_TRUE(window->folderCheckTimer.enabled);
    // The rest of the pass ran after the box.
    EXPECT_EQ(WindowTextOf(window->folderStateLabel), kValid);

    const bool ended = PumpUntil([&] { return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0; }, 15000);
    // A process that did not end within 15 seconds is terminated, so it does not outlive the test.
    if (!ended) TerminateProcess(process.get(), 1);
    EXPECT_TRUE(ended);
    EXPECT_EQ(FindWindowW(L"LWJGL", L"Minecraft 1.12.2"), nullptr);
    // Once the game is gone, the next pass warns no more.
    ASSERT_TRUE(PumpUntil([] { return !IsProcessRunning(L"javaw.exe"); }, 10000));
    // With javaw.exe gone, this pass must add no second box.
    window->ValidateGameFolder();
    EXPECT_EQ(answerer.Seen().size(), 1u);
}

namespace {

// A file manager window of another process (Wine's explorer, or the Windows shell's).
struct ExplorerWindows {
    // EnumWindows callback: collects the process id of each visible top-level file manager window
    // owned by another process; returning TRUE keeps the enumeration going. A process with several
    // such windows appears once per window.
    static BOOL CALLBACK Collect(HWND hwnd, LPARAM data) {
        wchar_t cls[64] = {};
        GetClassNameW(hwnd, cls, 64);
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (pid != GetCurrentProcessId() && IsWindowVisible(hwnd) &&
            (wcscmp(cls, L"ExplorerWClass") == 0 || wcscmp(cls, L"CabinetWClass") == 0))
            reinterpret_cast<std::vector<DWORD>*>(data)->push_back(pid);
        return TRUE;
    }
    static std::vector<DWORD> Processes() {
        std::vector<DWORD> pids;
        EnumWindows(Collect, reinterpret_cast<LPARAM>(&pids));
        return pids;
    }
};

}  // namespace

// Only file manager processes absent from the snapshot taken here count as opened by the button. A
// missing folder must open none within 1.5 seconds; an existing folder must open one within 15
// seconds.
TEST_F(GameFolderWindowTest, OpenFolderShowsAnExistingFolderInTheFileManager) {
    CreateWindows(false);
    const std::vector<DWORD> before = ExplorerWindows::Processes();
    auto newExplorer = [&]() -> DWORD {
        for (DWORD pid : ExplorerWindows::Processes())
            if (std::find(before.begin(), before.end(), pid) == before.end()) return pid;
        return 0;
    };

    // A folder inside the fixture's games folder that was never created.
    window->GameFolder = *games / L"missing";
    SendMessageW(window->openFolderButton, BM_CLICK, 0, 0);
    PumpFor(1500);
    EXPECT_EQ(newExplorer(), 0u);

    window->GameFolder = Game(L"Игра");
    SendMessageW(window->openFolderButton, BM_CLICK, 0, 0);
    DWORD pid = 0;
    // The predicate stores the process id it found, so it can still be ended after a timeout or
    // success.
    const bool opened = PumpUntil([&] { return (pid = newExplorer()) != 0; }, 15000);
    // The file manager was started by this test: end it, by its id.
    if (pid) {
        KernelHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
        if (process) {
            TerminateProcess(process.get(), 0);
            WaitForSingleObject(process.get(), 5000);
        }
    }
    EXPECT_TRUE(opened);
}
