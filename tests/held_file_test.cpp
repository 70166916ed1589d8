// Files held against other processes: a download's temporary from its creation to its rename, and
// a fetched program from its check until the shell has started it. While held, every other
// opening that would write, rename, replace or delete the file is refused by the file system
// (Wine's server enforces the same sharing rules); reading stays allowed, so the program starts.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/program_start.h"
#include "net/held_file.h"
#include "net/temp_files.h"
#include "test_support.h"
#include "util/crypto.h"
#include "util/files.h"
#include "util/handles.h"

using namespace qs;
using namespace qs::test;

namespace {

net::FileExpectation Expect(const std::string& bytes) {
    net::FileExpectation e;
    e.bytes = bytes.size();
    e.sha256 = crypto::Sha256Of(bytes).value();
    return e;
}

struct Attempt {
    const char* name;
    std::function<bool(const std::wstring& path, const TempDir& dir)> succeeds;
};

// What a program running as the player would try on the file, from handles of its own.
const std::vector<Attempt>& SwapAttempts() {
    static const std::vector<Attempt> attempts = {
        {"open it for writing",
         [](const std::wstring& path, const TempDir&) {
             return static_cast<bool>(FileHandle(CreateFileW(path.c_str(), GENERIC_WRITE,
                                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                             nullptr, OPEN_EXISTING, 0, nullptr)));
         }},
        {"delete it", [](const std::wstring& path, const TempDir&) { return DeleteFileW(path.c_str()) != FALSE; }},
        {"rename it away",
         [](const std::wstring& path, const TempDir& dir) {
             return MoveFileW(path.c_str(), (dir / L"away.bin").c_str()) != FALSE;
         }},
        {"move another file over it",
         [](const std::wstring& path, const TempDir& dir) {
             WriteFileBytes(dir / L"swap.bin", "foreign code");
             return MoveFileExW((dir / L"swap.bin").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
         }},
    };
    return attempts;
}

bool CanRead(const std::wstring& path) {
    return static_cast<bool>(FileHandle(CreateFileW(path.c_str(), GENERIC_READ,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_EXISTING, 0, nullptr)));
}

}  // namespace

TEST(HeldFile, NothingButReadingWhileHeld) {
    TempDir dir;
    const std::wstring path = dir / L"Settingss.exe";
    for (const Attempt& attempt : SwapAttempts()) {
        SCOPED_TRACE(attempt.name);
        WriteFileBytes(path, "the checked program");
        {
            const net::HeldFile held(path);
            ASSERT_TRUE(held.IsHeld());
            EXPECT_FALSE(attempt.succeeds(path, dir));
            EXPECT_TRUE(CanRead(path));
        }
        EXPECT_EQ(ReadFileBytes(path), "the checked program");
        EXPECT_TRUE(attempt.succeeds(path, dir)) << "allowed again once the file is let go";
    }
}

TEST(HeldFile, MatchesReadsTheHeldBytes) {
    TempDir dir;
    const std::wstring path = dir / L"forge.exe";
    const std::string bytes(3 * (1 << 20) + 17, 'f');  // more than one read
    WriteFileBytes(path, bytes);
    net::FileExpectation hashOnly, sizeOnly, wrongHash = Expect(bytes), wrongSize = Expect(bytes), invalid = Expect(bytes);
    hashOnly.sha256 = Expect(bytes).sha256;
    sizeOnly.bytes = bytes.size();
    wrongHash.sha256 = crypto::Sha256Of(bytes + "x").value();
    wrongSize.bytes = bytes.size() - 1;
    invalid.invalid = true;
    struct Row {
        const char* name;
        net::FileExpectation expected;
        bool matches;
    };
    const Row rows[] = {
        {"size and hash", Expect(bytes), true}, {"hash alone", hashOnly, true},  {"size alone", sizeOnly, true},
        {"another hash", wrongHash, false},     {"another size", wrongSize, false}, {"invalid", invalid, false},
    };
    const net::HeldFile held(path);
    ASSERT_TRUE(held.IsHeld());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(held.Matches(row.expected), row.matches);
    }
    const net::FileExpectation right = Expect(bytes);
    crypto::SetPlatformFailureForTest(true);
    EXPECT_FALSE(held.Matches(right)) << "a hash that cannot be computed";
    crypto::SetPlatformFailureForTest(false);
    EXPECT_FALSE(net::HeldFile(dir / L"missing.exe").Matches(net::FileExpectation{}));
}

// The shell is asked to open the program only when the held bytes are the expected ones, and the
// file is still held while it does.
TEST(OpenFetchedProgram, OpensOnlyTheCheckedFileAndHoldsItMeanwhile) {
    const std::string meant = "the published tool", other = "a swapped-in tool";
    net::FileExpectation invalid = Expect(meant);
    invalid.invalid = true;
    struct Row {
        const char* name;
        std::optional<std::string> onDisk;  // nullopt: no file
        net::FileExpectation expected;
        ProgramStart result;
    };
    const Row rows[] = {
        {"the checked file", meant, Expect(meant), ProgramStart::Opened},
        {"another file of the same size", other + "!", Expect(meant), ProgramStart::NotVerified},
        {"an expectation that pins nothing", meant, invalid, ProgramStart::NotVerified},
        {"expected, but no file", std::nullopt, Expect(meant), ProgramStart::NotVerified},
        {"nothing expected (a build without keys)", other, net::FileExpectation{}, ProgramStart::Opened},
        {"nothing expected, no file", std::nullopt, net::FileExpectation{}, ProgramStart::Opened},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::wstring path = dir / L"Settingss.exe";
        if (row.onDisk) WriteFileBytes(path, *row.onDisk);
        std::vector<ShellOpen> opens;
        std::vector<std::string> swapsThatWorked;
        SetShellOpenForTest([&](const ShellOpen& open) {
            opens.push_back(open);
            if (!row.onDisk) return;
            for (const Attempt& attempt : SwapAttempts())
                if (attempt.succeeds(path, dir)) swapsThatWorked.push_back(attempt.name);
        });
        const ProgramStart result =
            OpenFetchedProgram(ShellOpen{nullptr, L"open", path, dir.Path() + L"\\", SW_SHOWNORMAL}, row.expected);
        SetShellOpenForTest(nullptr);
        EXPECT_EQ(result, row.result);
        ASSERT_EQ(opens.size(), row.result == ProgramStart::Opened ? 1u : 0u);
        if (!opens.empty()) {
            EXPECT_EQ(opens[0].file, path);
            EXPECT_EQ(opens[0].verb, L"open");
            EXPECT_EQ(opens[0].folder, dir.Path() + L"\\");
            EXPECT_EQ(opens[0].show, SW_SHOWNORMAL);
        }
        EXPECT_TRUE(swapsThatWorked.empty()) << swapsThatWorked.front();
    }
}

// A download's temporary can be read by others (a virus scanner), never written, swapped or
// deleted; its rename goes through its own handle, and an unfinished one is removed.
TEST(TempFiles, HeldFromCreationToRename) {
    TempDir dir;
    const std::wstring target = dir / L"a.jar";
    std::wstring tempPath;
    {
        net::TempFile temp(dir.Path());
        ASSERT_TRUE(temp.IsOpen());
        tempPath = temp.Path();
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(temp.Handle(), "the checked body", 16, &written, nullptr));
        for (const Attempt& attempt : SwapAttempts()) {
            SCOPED_TRACE(attempt.name);
            EXPECT_FALSE(attempt.succeeds(temp.Path(), dir));
        }
        EXPECT_TRUE(CanRead(temp.Path()));
        WriteFileBytes(target, "in the way");
        EXPECT_EQ(temp.Commit(target), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "never replaced unasked";
        EXPECT_EQ(ReadFileBytes(target), "in the way");
        EXPECT_EQ(temp.Commit(target, true), 0u);
    }
    EXPECT_EQ(ReadFileBytes(target), "the checked body");
    EXPECT_FALSE(FileExists(tempPath));
    DeleteFileW((dir / L"away.bin").c_str());
    DeleteFileW((dir / L"swap.bin").c_str());

    // Unfinished: removed when its owner ends, and when the program ends while it is still held.
    {
        net::TempFile temp(dir.Path());
        ASSERT_TRUE(temp.IsOpen());
        tempPath = temp.Path();
    }
    EXPECT_FALSE(FileExists(tempPath));
    {
        net::TempFile temp(dir.Path());
        ASSERT_TRUE(temp.IsOpen());
        tempPath = temp.Path();
        net::RemoveLiveTempFiles();
        EXPECT_NE(temp.Commit(dir / L"b.jar"), 0u) << "a temporary marked for removal is not put in place";
    }
    EXPECT_FALSE(FileExists(tempPath));
    EXPECT_FALSE(FileExists(dir / L"b.jar"));
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::wstring>{L"a.jar"});
}
