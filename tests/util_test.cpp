/*
 * Checks the util helpers against real files, environment variables and processes. Each file test
 * works in its own TempDir, writing files with WriteFileBytes and reading them back with
 * ReadFileBytes, so no test depends on what another left behind. The process tests need the
 * QS_HELPERS environment variable to name a folder holding started_probe.exe.
 */
#include <gtest/gtest.h>

#include "test_support.h"
#include "util/all_in_one.h"
#include "util/errors.h"
#include "util/files.h"
#include "util/strings.h"

using namespace qs;
using qs::test::TempDir;
using qs::test::Env;
using qs::test::ReadFileBytes;
using qs::test::WriteFileBytes;

TEST(Strings, AsciiFoldingLeavesCyrillicAlone) {
    EXPECT_TRUE(AsciiEqualNoCase(L"JAVAW.exe", L"javaw.EXE"));
    // Folding covers only ASCII letters, so Cyrillic upper and lower case still differ.
    EXPECT_FALSE(AsciiEqualNoCase(L"Игра", L"игра"));
    EXPECT_EQ(AsciiLowerCase(L"C:\\Игры\\MineCraft"), L"c:\\Игры\\minecraft");
}

TEST(ExpandEnvVars, ExpandsBeyond255Characters) {
    std::wstring longValue(400, L'x');
    SetEnvironmentVariableW(L"QS_LONG_VALUE", longValue.c_str());
    EXPECT_EQ(ExpandEnvVars(L"%QS_LONG_VALUE%\\tail"), longValue + L"\\tail");
    // An undefined variable stays in the text with its percent signs rather than turning empty.
    EXPECT_EQ(ExpandEnvVars(L"%QS_NOT_DEFINED_ANYWHERE%"), L"%QS_NOT_DEFINED_ANYWHERE%");
    EXPECT_EQ(ExpandEnvVars(L""), L"");
}

TEST(RandomDigits, AppendsExactlyCountDigits) {
    // A count of 0 must append nothing and leave "ab" as it was.
    for (int count : {0, 1, 20, 255}) {
        SCOPED_TRACE(count);
        std::wstring text = L"ab";
        RandomDigits(count, text);
        ASSERT_EQ(text.size(), 2u + count);
        EXPECT_EQ(text.substr(0, 2), L"ab");
        for (size_t i = 2; i < text.size(); ++i) EXPECT_TRUE(text[i] >= L'0' && text[i] <= L'9');
    }
}

TEST(FileSizeOf, MissingEmptyAndFilled) {
    TempDir dir;
    // A missing file reports 0, the same as an empty one, so the size alone cannot tell them
    // apart.
    EXPECT_EQ(FileSizeOf(dir / L"missing.jar"), 0);
    test::WriteFileBytes(dir / L"empty.jar", "");
    EXPECT_EQ(FileSizeOf(dir / L"empty.jar"), 0);
    test::WriteFileBytes(dir / L"full.jar", std::string(1536, 'x'));
    EXPECT_EQ(FileSizeOf(dir / L"full.jar"), 1536);
}

TEST(MoveFileTo, KeepExistingDecidesOverAnExistingTarget) {
    TempDir dir;
    test::WriteFileBytes(dir / L"a", "new");
    test::WriteFileBytes(dir / L"b", "old");
    // With keepExisting true the move fails over an existing target and both files keep their
    // contents.
    EXPECT_FALSE(MoveFileTo(dir / L"a", dir / L"b", true));
    EXPECT_EQ(test::ReadFileBytes(dir / L"a"), "new");
    EXPECT_EQ(test::ReadFileBytes(dir / L"b"), "old");
    EXPECT_TRUE(MoveFileTo(dir / L"a", dir / L"b", false));
    EXPECT_FALSE(FileExists(dir / L"a"));
    EXPECT_EQ(test::ReadFileBytes(dir / L"b"), "new");
    EXPECT_FALSE(MoveFileTo(dir / L"missing", dir / L"c", false));
    // A move that fails on a missing source must not touch an existing target.
    EXPECT_FALSE(MoveFileTo(dir / L"missing", dir / L"b", false));
    EXPECT_EQ(test::ReadFileBytes(dir / L"b"), "new") << "a failed replace leaves the target as it was";
    // A source held open without delete sharing cannot move: the target stays whole.
    test::WriteFileBytes(dir / L"held", "held");
    // Shared for reading only, without FILE_SHARE_DELETE, so the file cannot be moved while this
    // handle is open.
    HANDLE held = CreateFileW((dir / L"held").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(MoveFileTo(dir / L"held", dir / L"b", false));
    CloseHandle(held);
    EXPECT_EQ(test::ReadFileBytes(dir / L"b"), "new");
}

TEST(ForceDirectories, CreatesEveryMissingParent) {
    TempDir dir;
    std::wstring deep = dir / L"Tamberwick\\Quillsync\\Папка";
    EXPECT_TRUE(ForceDirectories(deep));
    EXPECT_TRUE(DirectoryExists(deep));
    // Calling again on a folder that already exists still returns true.
    EXPECT_TRUE(ForceDirectories(deep));
}

TEST(RunProcess, EmptyCommandLineAndMissingProgramRaise) {
    EXPECT_THROW(RunProcess(L"", SW_HIDE), AppError);
    // An empty command line raises AppError, while a program that cannot be found raises OsError.
    EXPECT_THROW(RunProcess(L"quillsync-no-such-program-here.exe", SW_HIDE), OsError);
}

// A system program is started from the system folder alone: a file of the same name in the
// current folder (a Downloads folder holding this program) is never run in its place.
TEST(StartSystemProgram, RunsOnlyTheSystemFoldersFile) {
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::wstring taskkill = SystemProgramPath(L"taskkill.exe");
    EXPECT_EQ(taskkill, std::wstring(system) + L"\\taskkill.exe");
    EXPECT_TRUE(FileExists(taskkill));

    TempDir dir;
    const std::string probe = ReadFileBytes(Env(L"QS_HELPERS") + L"\\started_probe.exe");
    ASSERT_FALSE(probe.empty());
    // The probe is copied under a name that exists only in the current folder, not in the system
    // folder.
    WriteFileBytes(dir / L"qs-only-beside.exe", probe);
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(dir.Path().c_str()));
    const bool started = StartSystemProgram(L"qs-only-beside.exe", L"", SW_HIDE);
    // The previous current folder is restored before the check, so a failure does not leave the
    // process in the temporary folder.
    SetCurrentDirectoryW(previous);
    EXPECT_FALSE(started) << "a program found by a search in the current folder";
}
