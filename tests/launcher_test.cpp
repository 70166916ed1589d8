/*
 * Tests reading the game folder from the launcher's properties file. Parsing and unescaping are
 * checked first: the minecraft.gamedir line is taken from raw bytes in a given code page. The last
 * tests cover MainWindow::ReadLauncherGameDir: it reads a copy of the launcher file made in the
 * data folder and removes that copy, keeping the original. It raises AppError when the copy cannot
 * be read, leaving the earlier values unchanged.
 */
#include <gtest/gtest.h>

#include "game/launcher.h"
#include "game_test_support.h"
#include "util/errors.h"
#include "window_fixture.h"

using namespace qs;
using namespace qs::test;

TEST(LauncherProperties, FindsTheGameDirLineAndUndoesItsEscapes) {
    struct Row {
        const char* name;
        std::string bytes;
        std::wstring expected;
    };
    const Row rows[] = {
        {"escaped drive and separators", "minecraft.gamedir=C\\:\\\\Games\\\\Minecraft\r\n", L"C:\\Games\\Minecraft"},
        {"among other lines, CR LF", "#Tue Mar 06 20:11:32 MSK 2018\r\nlocale=ru_RU\r\nminecraft.gamedir=D\\:\\\\MC\r\nminecraft.size=925;530\r\n",
         L"D:\\MC"},
        {"LF line ends, last line without an end", "locale=ru_RU\nminecraft.gamedir=E\\:\\\\a b\\\\c", L"E:\\a b\\c"},
        {"lone CR line ends", "locale=ru_RU\rminecraft.gamedir=F\\:\\\\x\rother=1", L"F:\\x"},
        {"unicode escapes stay as written", "minecraft.gamedir=C\\:\\\\\\u0418\\u0433\\u0440\\u044B\r\n",
         L"C:\\\\u0418\\u0433\\u0440\\u044B"},
        {"the first line with the key wins", "minecraft.gamedir=C\\:\\\\one\r\nminecraft.gamedir=C\\:\\\\two\r\n", L"C:\\one"},
        {"blanks before the key", "   minecraft.gamedir=C\\:\\\\Games\r\n", L"C:\\Games"},
        {"empty value", "minecraft.gamedir=\r\n", L""},
        {"no line with the key", "locale=ru_RU\r\nminecraft.size=925;530\r\n", L""},
        {"a similar key is not the key", "minecraft.gamedirectory=C\\:\\\\x\r\n", L""},
        {"empty file", "", L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // 1251 is the code page the bytes are decoded in.
        EXPECT_EQ(LauncherGameDirFromProperties(row.bytes, 1251), row.expected);
    }
}

TEST(LauncherProperties, ReadsCyrillicPathsInTheAnsiCodePage) {
    // "C:\Игры\Майнкрафт" in code page 1251.
    const std::string bytes =
        "minecraft.gamedir=C\\:\\\\\xC8\xE3\xF0\xFB\\\\\xCC\xE0\xE9\xED\xEA\xF0\xE0\xF4\xF2\r\n";
    EXPECT_EQ(LauncherGameDirFromProperties(bytes, 1251), L"C:\\Игры\\Майнкрафт");
}

TEST(LauncherProperties, UnescapesDoubleBackslashesBeforeColons) {
    EXPECT_EQ(UnescapeLauncherPath(L"C\\:\\\\Games"), L"C:\\Games");
    // Three backslashes before a colon: the pair becomes one, and that one escapes the colon.
    EXPECT_EQ(UnescapeLauncherPath(L"a\\\\\\:b"), L"a\\:b");
    // Backslashes before other letters are left as they are.
    EXPECT_EQ(UnescapeLauncherPath(L"\\t\\n"), L"\\t\\n");
}

using ReadLauncherGameDirTest = MainWindowTest;

TEST_F(ReadLauncherGameDirTest, WithoutTheLauncherFileNothingChanges) {
    CreateWindows(false);
    window->LauncherGameDir = L"earlier";
    // Without the launcher file the call returns false and the earlier folder stays.
    EXPECT_FALSE(window->ReadLauncherGameDir());
    EXPECT_FALSE(window->LauncherFileFound);
    EXPECT_EQ(window->LauncherGameDir, L"earlier");
}

TEST_F(ReadLauncherGameDirTest, TakesTheFolderAndRemovesItsCopy) {
    CreateWindows(false);
    const std::wstring folder = AppDataPath() + L"\\Игры\\Minecraft 1.12";
    WriteLauncherFolder(folder);
    EXPECT_TRUE(window->ReadLauncherGameDir());
    EXPECT_TRUE(window->LauncherFileFound);
    EXPECT_EQ(window->LauncherGameDir, folder);
    // The copy in the data folder is gone after reading, while the launcher's own file is still
    // there.
    EXPECT_FALSE(FileExists(window->DataFolder + L"\\legacy.properties"));
    EXPECT_TRUE(FileExists(LauncherFilePath()));
}

TEST_F(ReadLauncherGameDirTest, AFileWithoutTheKeyIsFoundButNamesNoFolder) {
    CreateWindows(false);
    for (const char* bytes : {"locale=ru_RU\r\nminecraft.size=925;530\r\n", ""}) {
        SCOPED_TRACE(bytes);
        window->LauncherGameDir = L"earlier";
        window->LauncherFileFound = false;
        WriteLauncherFile(bytes);
        EXPECT_TRUE(window->ReadLauncherGameDir());
        EXPECT_TRUE(window->LauncherFileFound);
        // A file found without the key replaces the earlier folder with an empty one, and the call
        // still returns true.
        EXPECT_EQ(window->LauncherGameDir, L"");
        EXPECT_FALSE(FileExists(window->DataFolder + L"\\legacy.properties"));
    }
}

TEST_F(ReadLauncherGameDirTest, ACopyThatCannotBeReadRaisesAnError) {
    CreateWindows(false);
    WriteLauncherFolder(L"C:\\Games");
    // A folder where the copy should go: the copy fails and so does opening it.
    ForceDirectories(window->DataFolder + L"\\legacy.properties");
    window->LauncherGameDir = L"earlier";
    EXPECT_THROW(window->ReadLauncherGameDir(), AppError);
    // After the throw, LauncherFileFound stays false and LauncherGameDir keeps "earlier".
    EXPECT_FALSE(window->LauncherFileFound);
    EXPECT_EQ(window->LauncherGameDir, L"earlier");
}
