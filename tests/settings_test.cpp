/*
 * Tests how the main window loads and saves its settings file: which game folder it picks from the
 * stored value, the launcher file or the default, how the turbo and extra-options switches are
 * read, and how writes and refused writes behave. Most tests use the MainWindowTest fixture,
 * prepare a settings or launcher file, call LoadSettings or SaveSettings, and compare the window's
 * fields, check boxes and the file's bytes. The last test calls the store functions directly on an
 * IniFile with no window.
 */
#include <gtest/gtest.h>

#include "game/settings.h"
#include "game_test_support.h"
#include "util/errors.h"
#include "window_fixture.h"

using namespace qs;
using namespace qs::test;

namespace {

// How the GameFolder key is present: missing, present with no value, or holding a folder.
enum class Stored { Absent, Empty, Set };

// True only for BST_CHECKED; an indeterminate box reads as unchecked.
bool Checked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void Check(HWND box, bool on) { SendMessageW(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }

}  // namespace

using SettingsTest = MainWindowTest;

// The rows give the rule: a stored folder wins; otherwise the launcher file's folder; otherwise
// the default only when the key is missing, while an empty key with no launcher file leaves the
// folder empty.
TEST_F(SettingsTest, LoadChoosesTheGameFolderFromSettingsAndLauncher) {
    struct Row {
        const char* name;
        bool launcherFile;
        Stored stored;
        enum { StoredValue, LauncherValue, DefaultValue, EmptyValue } expected;
    };
    const Row rows[] = {
        {"launcher file, stored folder", true, Stored::Set, Row::StoredValue},
        {"no launcher file, stored folder", false, Stored::Set, Row::StoredValue},
        {"launcher file, no key", true, Stored::Absent, Row::LauncherValue},
        {"launcher file, empty key", true, Stored::Empty, Row::LauncherValue},
        {"no launcher file, no key", false, Stored::Absent, Row::DefaultValue},
        {"no launcher file, empty key", false, Stored::Empty, Row::EmptyValue},
    };
    CreateWindows(false);
    const std::wstring storedFolder = AppDataPath() + L"\\Сохранённая\\игра";
    const std::wstring launcherFolder = AppDataPath() + L"\\TL game";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both files are removed before each row, so no row inherits another's files.
        DeleteFileW(LauncherFilePath().c_str());
        DeleteFileW(SettingsPath().c_str());
        if (row.launcherFile) WriteLauncherFolder(launcherFolder);
        if (row.stored == Stored::Set) WriteSettingsFile({"Turbo=1", "GameFolder=" + WideToAnsi(storedFolder)});
        if (row.stored == Stored::Empty) WriteSettingsFile({"GameFolder="});
        const std::string settingsBefore = ReadFileBytes(SettingsPath());
        // Reset so the check below proves LoadSettings itself sets the flag.
        window->LauncherFileFound = false;

        window->LoadSettings();

        const std::wstring expected = row.expected == Row::StoredValue     ? storedFolder
                                      : row.expected == Row::LauncherValue ? launcherFolder
                                      : row.expected == Row::DefaultValue  ? AppDataPath() + L"\\.minecraft"
                                                                           : L"";
        EXPECT_EQ(window->GameFolder, expected);
        EXPECT_EQ(WindowTextOf(window->folderEdit), expected);
        EXPECT_EQ(window->LauncherFileFound, row.launcherFile);
        // Loading writes nothing.
        EXPECT_EQ(FileExists(SettingsPath()), row.stored != Stored::Absent);
        EXPECT_EQ(ReadFileBytes(SettingsPath()), settingsBefore);
    }
}

TEST_F(SettingsTest, SwitchesReadAsIntegersWithTheDefaultOn) {
    struct Row {
        const char* turbo;  // nullptr: key absent
        const char* extra;
        bool turboOn;
        bool extraOn;
    };
    // Any integer other than 0 turns a switch on, 0x0 reads as 0, and a non-number such as yes or
    // an absent key falls back to on.
    const Row rows[] = {
        {"0", "1", false, true},  {"1", "0", true, false},     {"7", nullptr, true, true},
        {"yes", "0", true, false}, {nullptr, "yes", true, true}, {nullptr, nullptr, true, true},
        {"-1", "0x0", true, false},
    };
    CreateWindows(false);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("Turbo=") + (row.turbo ? row.turbo : "<absent>") +
                     " ExtraOptions=" + (row.extra ? row.extra : "<absent>"));
        std::vector<std::string> lines;
        if (row.turbo) lines.push_back(std::string("Turbo=") + row.turbo);
        if (row.extra) lines.push_back(std::string("ExtraOptions=") + row.extra);
        WriteSettingsFile(lines);
        // Start from the opposite states, so that the load has to set them.
        Check(window->turboCheck, !row.turboOn);
        Check(window->setupsCheck, !row.extraOn);
        window->LoadSettings();
        EXPECT_EQ(Checked(window->turboCheck), row.turboOn);
        EXPECT_EQ(Checked(window->setupsCheck), row.extraOn);
    }
}

TEST_F(SettingsTest, FirstRunLoadsDefaultsAndWritesNoFile) {
    CreateWindows(false);
    Check(window->turboCheck, false);
    Check(window->setupsCheck, false);
    window->LoadSettings();
    EXPECT_EQ(window->GameFolder, AppDataPath() + L"\\.minecraft");
    EXPECT_TRUE(Checked(window->turboCheck));
    EXPECT_TRUE(Checked(window->setupsCheck));
    EXPECT_FALSE(FileExists(SettingsPath()));
}

// 3003 characters are stored; only the first 2047 come back.
TEST_F(SettingsTest, LongStoredFolderIsCutAt2047Characters) {
    CreateWindows(false);
    const std::wstring longFolder = L"C:\\" + std::wstring(3000, L'a');
    WriteSettingsFile({"GameFolder=" + WideToAnsi(longFolder)});
    window->LoadSettings();
    EXPECT_EQ(window->GameFolder, longFolder.substr(0, 2047));
}

TEST_F(SettingsTest, SaveWritesAllThreeKeysAndLeavesTheWhiteListAlone) {
    CreateWindows(false);
    // WhiteList is written first and must come through both saves unchanged.
    WriteSettingsFile({"WhiteList=keep-a.jarkeep-b.jar", "GameFolder=C:\\old", "Turbo=1", "ExtraOptions=1"});
    window->GameFolder = AppDataPath() + L"\\Новая папка";
    Check(window->turboCheck, false);
    Check(window->setupsCheck, true);
    window->SaveSettings();
    EXPECT_EQ(ReadSetting(L"GameFolder"), window->GameFolder);
    EXPECT_EQ(ReadSetting(L"Turbo"), L"0");
    EXPECT_EQ(ReadSetting(L"ExtraOptions"), L"1");
    EXPECT_EQ(ReadSetting(L"WhiteList"), L"keep-a.jarkeep-b.jar");

    Check(window->turboCheck, true);
    Check(window->setupsCheck, false);
    window->SaveSettings();
    EXPECT_EQ(ReadSetting(L"Turbo"), L"1");
    EXPECT_EQ(ReadSetting(L"ExtraOptions"), L"0");
    EXPECT_EQ(ReadSetting(L"WhiteList"), L"keep-a.jarkeep-b.jar");

    // What was saved loads back.
    window->GameFolder.clear();
    window->LoadSettings();
    EXPECT_EQ(window->GameFolder, AppDataPath() + L"\\Новая папка");
    EXPECT_TRUE(Checked(window->turboCheck));
    EXPECT_FALSE(Checked(window->setupsCheck));
}

TEST_F(SettingsTest, SaveCreatesTheFileWithTheKeysInOrder) {
    CreateWindows(false);
    // No file exists before the save, so the key order checked below is the order SaveSettings
    // writes.
    ASSERT_FALSE(FileExists(SettingsPath()));
    window->GameFolder = L"D:\\Games\\Minecraft";
    // The check boxes are left as CreateWindows set them, and both switches are expected to be
    // saved as 1.
    window->SaveSettings();
    const std::string text = ReadFileBytes(SettingsPath());
    const size_t folder = text.find("GameFolder=D:\\Games\\Minecraft"), turbo = text.find("Turbo=1"),
                 extra = text.find("ExtraOptions=1");
    ASSERT_NE(folder, std::string::npos) << text;
    ASSERT_NE(turbo, std::string::npos) << text;
    ASSERT_NE(extra, std::string::npos) << text;
    EXPECT_LT(folder, turbo);
    EXPECT_LT(turbo, extra);
    // A newly created file gets no WhiteList key.
    EXPECT_EQ(text.find("WhiteList"), std::string::npos);
}

TEST_F(SettingsTest, ARefusedWriteRaisesUnableToWriteWithTheFileName) {
    CreateWindows(false);
    // A folder in the settings file's place: every write is refused.
    ForceDirectories(SettingsPath());
    window->GameFolder = L"C:\\Games";
    try {
        window->SaveSettings();
        FAIL() << "no error raised";
    } catch (const AppError& e) {
        // The message carries the full path: the data folder followed by Settings.ini.
        EXPECT_EQ(e.Message(), L"Unable to write to " + window->DataFolder + L"\\Settings.ini");
    }
}

TEST_F(SettingsTest, ARefusedWriteFromAHandlerReachesTheErrorReport) {
    CreateWindows(false);
    ForceDirectories(SettingsPath());
    const size_t linesBefore = window->Log().Lines().size();
    // Records the dialogs shown while it lives, so the error report can be inspected.
    DialogAnswerer answerer;
    // A right-button release on the turbo box saves the settings.
    SendMessageW(window->turboCheck, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    SendMessageW(window->turboCheck, WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
    // Exactly one dialog, captioned Quillsync, carries the write error.
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].caption, L"Quillsync");
    EXPECT_TRUE(HasText(answerer.Seen()[0], L"Unable to write to " + window->DataFolder + L"\\Settings.ini"));
    // The handler wrote its message before saving; the state in memory stays.
    EXPECT_GT(window->Log().Lines().size(), linesBefore);
    // The box stays checked even though the save failed.
    EXPECT_TRUE(Checked(window->turboCheck));
}

// ChooseGameFolder reads the store and never writes it: with no file it takes the launcher folder
// when found, else the default, and no file appears; once a folder is saved it wins over the
// launcher.
TEST(SettingsStore, ChooseGameFolderReadsTheStoreOnly) {
    TempDir dir;
    IniFile ini(dir / L"Settings.ini");
    EXPECT_EQ(ChooseGameFolder(ini, true, L"X:\\launcher"), L"X:\\launcher");
    EXPECT_EQ(ChooseGameFolder(ini, false, L"X:\\launcher"), DefaultGameFolder());
    EXPECT_FALSE(FileExists(ini.Path()));
    // Saves the folder with turbo off and extra options on, as ReadSwitch confirms below.
    SaveMainSettings(ini, L"Y:\\mine", false, true);
    EXPECT_EQ(ChooseGameFolder(ini, true, L"X:\\launcher"), L"Y:\\mine");
    EXPECT_FALSE(ReadSwitch(ini, kKeyTurbo));
    EXPECT_TRUE(ReadSwitch(ini, kKeyExtraOptions));
}
