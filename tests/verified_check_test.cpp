/*
 * Tests the check that compares mods in the player's folders with the manifest's sizes and SHA-256
 * hashes. Each test prepares files and a manifest, then calls Check, which enables the actions
 * group and calls OnCheckClick. Afterwards it reads what the window records: LastCheck's lists,
 * the report lines and the hash cache file. The change in sync::FilesReadForHashing over a check
 * gives how many files that check actually read. One plain test round-trips HashCache text on its
 * own.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "sync/file_content.h"
#include "sync/hash_cache.h"
#include "sync/manifest_writer.h"
#include "sync_fixture.h"
#include "ui/application.h"
#include "util/handles.h"

using namespace qs;
using namespace qs::test;

namespace {

using Lines = std::vector<std::wstring>;

// The manifest entry for a file with these bytes: its name, byte count and SHA-256. The value()
// call takes for granted that hashing a string in memory succeeds.
sync::PublishedFile Published(const std::wstring& name, const std::string& bytes) {
    return {name, bytes.size(), crypto::Sha256Of(bytes).value()};
}
// The digest as manifest text, in UTF-8 so it can be spliced into hand-built manifests.
std::string HashText(const std::string& bytes) { return WideToUtf8(sync::Sha256Text(crypto::Sha256Of(bytes).value())); }

class VerifiedCheckTest : public SyncWindowTest {
protected:
    // Each row starts from an empty game folder, so files left by an earlier row cannot sway its
    // result.
    void FreshGameFolder() {
        game = std::make_unique<TempDir>();
        window->GameFolder = game->Path();
    }
    void Check() {
        // The group is enabled before the click, as a user could only click it then; the tests
        // later expect it to be enabled again once the check ends.
        EnableWindow(window->actionsGroup, TRUE);
        window->OnCheckClick();
    }
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
    // void.
    static FILETIME LastWriteTime(const std::wstring& path) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
        return data.ftLastWriteTime;
    }
    // Reads the time back and compares it, so a file system that rounded the time would fail here
    // and not later in the test.
    static void SetLastWriteTime(const std::wstring& path, const FILETIME& time) {
        // FILE_WRITE_ATTRIBUTES is enough for SetFileTime and cannot touch the file's bytes.
        FileHandle file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        // The null creation and access pointers leave those two times as they were.
        ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &time));
        const FILETIME set = LastWriteTime(path);
        EXPECT_EQ(CompareFileTime(&time, &set), 0);
    }
    // Sets a file's last-write time to the given number of days before now.
    static void SetAgeInDays(const std::wstring& path, int days) {
        FileHandle file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER t{};
        t.LowPart = now.dwLowDateTime;
        t.HighPart = now.dwHighDateTime;
        // A FILETIME counts 100-nanosecond ticks, so a day is 86400 × 10^7 = 864000000000 ticks;
        // 30 days moves the time back by 2.592 × 10^13.
        t.QuadPart -= static_cast<ULONGLONG>(days) * 864000000000ULL;
        FILETIME then{t.LowPart, t.HighPart};
        ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &then));
    }
};

// One mod, "a.jar", of 3000 bytes on the host; what lies in the player's folders and what the
// manifest says of it decide whether it is present.
TEST_F(VerifiedCheckTest, FilesInPlaceCountOnlyWhenTheirBytesAreTheManifests) {
    // A copy of the same length that differs in one bit of byte 1500, so only its hash can tell it
    // apart.
    const std::string right = Body(3000, 'r');
    std::string flipped = right;
    flipped[1500] = static_cast<char>(flipped[1500] ^ 0x01);
    const std::string full = sync::WriteManifest(sync::ManifestContent{{}, {}, {}, {}, {}, {Published(L"a.jar", right)}, {}});
    // The hand-built manifests add a mod1bytes line, a mod1sha256 line or both to this legacy
    // entry, which has only a name and mod1size.
    const std::string head = "[modlist]\r\nCount=1\r\nmod1=a.jar\r\nmod1size=3\r\n";
    const std::string sizeOnly = head + "mod1bytes=3000\r\n";
    const std::string hashOnly = head + "mod1sha256=" + HashText(right) + "\r\n";
    const std::string upperHash = [&] {
        std::string h = HashText(right);
        for (char& c : h) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        return head + "mod1bytes=3000\r\nmod1sha256=" + h + "\r\n";
    }();
    // Still 64 characters long, but the last one is not a hex digit.
    const std::string badHex = head + "mod1bytes=3000\r\nmod1sha256=" + HashText(right).substr(0, 63) + "g\r\n";
    const std::string badBytes = head + "mod1bytes=3000x\r\nmod1sha256=" + HashText(right) + "\r\n";
    const std::string legacy = head;

    // The line "Проверено по содержимому" is added only for manifests with a usable hash.
    // Size-only, legacy and invalid entries report without it.
    const Lines present = Join({L"Всего модов на сервере: 1 шт. (3 Кб)"}, Summary(0, 0, 0));
    const Lines differs = Join({L"Всего модов на сервере: 1 шт. (3 Кб)", L"* Мод отличается от серверного: a.jar"},
                               Summary(1, 3, 0));
    const Lines missing = Join({L"Всего модов на сервере: 1 шт. (3 Кб)", L"* Отсутствует мод: a.jar"}, Summary(1, 3, 0));
    const Lines invalid = Join({L"Всего модов на сервере: 1 шт. (3 Кб)", L"* Неверная запись в конфиге: a.jar"},
                               Summary(0, 0, 0));
    const std::wstring one = L"Проверено по содержимому: 1 из 1", none = L"Проверено по содержимому: 0 из 1";

    struct Row {
        const char* name;
        std::string manifest;
        std::optional<std::string> inVersion, loose;  // the files in the version folder and loose in mods
        Lines missing;
        bool replaces;
        Lines report;
        std::optional<std::string> afterwards;  // what then lies in the version folder
    };
    // With no hash only the size is compared, so a flipped byte passes. A legacy entry takes any
    // file of the name. An invalid entry is neither missing nor verified and leaves sync disabled.
    // A loose copy in mods is moved in and then judged like a file already in place.
    const Row rows[] = {
        {"the right file", full, right, {}, {}, false, Join(present, {one}), right},
        {"same size, one byte flipped", full, flipped, {}, {L"a.jar"}, true, Join(differs, {none}), flipped},
        {"truncated", full, right.substr(0, 2000), {}, {L"a.jar"}, true, Join(differs, {none}), right.substr(0, 2000)},
        {"longer", full, right + "tail", {}, {L"a.jar"}, true, Join(differs, {none}), right + "tail"},
        {"absent", full, {}, {}, {L"a.jar"}, false, Join(missing, {none}), {}},
        {"size right, hash absent", sizeOnly, flipped, {}, {}, false, present, flipped},
        {"size wrong, hash absent", sizeOnly, right + "x", {}, {L"a.jar"}, true, differs, right + "x"},
        {"hash right, size absent", hashOnly, right, {}, {}, false, Join(present, {one}), right},
        {"hash wrong, size absent", hashOnly, flipped, {}, {L"a.jar"}, true, Join(differs, {none}), flipped},
        {"a hash in capitals", upperHash, right, {}, {}, false, Join(present, {one}), right},
        {"invalid hex", badHex, right, {}, {}, false, invalid, right},
        {"invalid bytes", badBytes, right, {}, {}, false, invalid, right},
        {"legacy manifest: any file of the name", legacy, flipped, {}, {}, false, present, flipped},
        {"legacy manifest: absent", legacy, {}, {}, {L"a.jar"}, false, missing, {}},
        {"a right loose copy is moved in and verified", full, {}, right, {}, false, Join(present, {one}), right},
        {"a wrong loose copy is moved in and found differing", full, {}, flipped, {L"a.jar"}, true, Join(differs, {none}),
         flipped},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FreshGameFolder();
        ForceDirectories(Version());
        if (row.inVersion) WriteFileBytes(Version() + L"a.jar", *row.inVersion);
        if (row.loose) WriteFileBytes(Mods() + L"a.jar", *row.loose);
        PutManifest(row.manifest);

        Check();

        // details runs parallel to missing. replaces is true when a file in place differs and
        // false when none exists.
        ASSERT_TRUE(window->LastCheck.has_value());
        EXPECT_EQ(window->LastCheck->missing, row.missing);
        ASSERT_EQ(window->LastCheck->details.size(), row.missing.size());
        if (!row.missing.empty()) {
            EXPECT_EQ(window->LastCheck->details[0].replaces, row.replaces);
        }
        EXPECT_EQ(CheckReport(), row.report);
        if (row.afterwards)
            EXPECT_EQ(ReadFileBytes(Version() + L"a.jar"), *row.afterwards) << "the check changes no file's bytes";
        else
            EXPECT_FALSE(FileExists(Version() + L"a.jar"));
        EXPECT_FALSE(FileExists(Mods() + L"a.jar")) << "no copy stays loose";
        // The sync button is enabled exactly when the check found something missing.
        EXPECT_EQ(IsWindowEnabled(window->syncButton) != FALSE, !row.missing.empty());
        EXPECT_TRUE(IsWindowEnabled(window->actionsGroup));
    }
}

// Ten mods: the first check reads each once, a check where nothing changed reads none, and a
// file changed under its old size is caught by its time.
TEST_F(VerifiedCheckTest, RepeatChecksReadOnlyWhatChanged) {
    sync::ManifestContent content;
    std::vector<std::string> bodies;
    for (int i = 0; i < 10; ++i) {
        // Sizes 2000, 2100, …, 2900 sum to 24500 bytes, which the report shows as 24 Кб.
        bodies.push_back(Body(2000 + static_cast<size_t>(i) * 100, static_cast<char>('a' + i)));
        const std::wstring name = L"m" + std::to_wstring(i) + L".jar";
        content.mods.push_back(Published(name, bodies.back()));
        WriteFileBytes(Version() + name, bodies.back());
    }
    PutManifest(sync::WriteManifest(content));
    // Without a cache file the first check must read all ten mods.
    DeleteFileW(window->HashCacheFile().c_str());
    const Lines allPresent = {L"Всего модов на сервере: 10 шт. (24 Кб)", L"======Завершение проверки=======",
                              L"Отсутствуют моды: 0 шт. (0 Кб)", L"Можно удалить файлов: 0 шт.",
                              L"Проверено по содержимому: 10 из 10"};

    long long reads = sync::FilesReadForHashing();
    Check();
    EXPECT_EQ(sync::FilesReadForHashing() - reads, 10);
    EXPECT_EQ(CheckReport(), allPresent);

    reads = sync::FilesReadForHashing();
    Check();
    EXPECT_EQ(sync::FilesReadForHashing() - reads, 0) << "nothing changed: no file is read";
    EXPECT_EQ(CheckReport(), allPresent);

    struct Row {
        const char* name;
        std::string bytes;  // written over m3.jar
        int ageDays;        // its last-write time then set this many days back (-1: put back as it was)
        bool caught;
    };
    // Same length, one bit changed at byte 100, so the file's size alone cannot reveal the change.
    std::string sameSize = bodies[3];
    sameSize[100] = static_cast<char>(sameSize[100] ^ 0x20);
    // Even with its size and last-write time put back, the changed file must be read once and
    // caught. The last row's right bytes are read once and found present.
    const Row rows[] = {
        {"same size, the last-write time put back", sameSize, -1, true},
        {"same size, an older time", sameSize, 30, true},
        {"same size, a newer time", sameSize, 0, true},
        {"the right bytes again, an older time", bodies[3], 60, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const FILETIME before = LastWriteTime(Version() + L"m3.jar");
        WriteFileBytes(Version() + L"m3.jar", row.bytes);
        // An age of 0 keeps the new time that the write itself gave the file.
        if (row.ageDays > 0) SetAgeInDays(Version() + L"m3.jar", row.ageDays);
        if (row.ageDays < 0) SetLastWriteTime(Version() + L"m3.jar", before);
        reads = sync::FilesReadForHashing();
        Check();
        EXPECT_EQ(sync::FilesReadForHashing() - reads, 1) << "only the changed file is read";
        EXPECT_EQ(window->LastCheck->missing, row.caught ? Lines{L"m3.jar"} : Lines{});
    }
}

// A cache that is cut, foreign or garbage is rebuilt without a word, and the next check uses it.
TEST_F(VerifiedCheckTest, ABrokenCacheIsRebuilt) {
    const std::string body = Body(5000, 'c');
    WriteFileBytes(Version() + L"c.jar", body);
    PutManifest(sync::WriteManifest(sync::ManifestContent{{}, {}, {}, {}, {}, {Published(L"c.jar", body)}, {}}));
    const Lines report = {L"Всего модов на сервере: 1 шт. (5 Кб)", L"======Завершение проверки=======",
                          L"Отсутствуют моды: 0 шт. (0 Кб)", L"Можно удалить файлов: 0 шт.",
                          L"Проверено по содержимому: 1 из 1"};
    Check();
    // The cache as a whole first check writes it; each broken variant must end up rewritten to
    // exactly these bytes.
    const std::string good = ReadFileBytes(window->HashCacheFile());
    ASSERT_FALSE(good.empty());

    struct Row {
        const char* name;
        std::string cache;
    };
    // The garbage literal has twelve characters, and the length 13 also takes in its terminating
    // zero byte. The hash row skips the first line up to its newline and breaks the first
    // character after the next two spaces.
    const Row rows[] = {
        {"cut in its last line", good.substr(0, good.size() - 5)},
        {"garbage", std::string("\x01\x02\xFF garbage\n", 13)},
        {"another program's file", "[Settings]\r\nx=1\r\n"},
        {"a hash that is no hash", [&] {
             // The third field of the entry's line is its hash.
             std::string broken = good;
             size_t at = broken.find(' ', broken.find(' ', broken.find('\n') + 1) + 1) + 1;
             broken[at] = 'z';
             return broken;
         }()},
        {"empty", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFileBytes(window->HashCacheFile(), row.cache);
        long long reads = sync::FilesReadForHashing();
        Check();
        // A cache that cannot be parsed gives no hash, so c.jar is read again, once.
        EXPECT_EQ(sync::FilesReadForHashing() - reads, 1);
        EXPECT_EQ(CheckReport(), report);
        EXPECT_EQ(ReadFileBytes(window->HashCacheFile()), good) << "written again whole";
        reads = sync::FilesReadForHashing();
        // The rewritten cache now serves the check, which reads nothing.
        Check();
        EXPECT_EQ(sync::FilesReadForHashing() - reads, 0);
    }
}

TEST(HashCache, KeepsWhatItWasGivenAndRefusesAnyOtherText) {
    sync::HashCache cache;
    const crypto::Digest a = crypto::Sha256Of("a").value(), b = crypto::Sha256Of("b").value();
    // The pair holds the size and then the time, as the failing lookups below show: changing the
    // second field is "another time", the first "another size".
    cache.Remember(L"C:\\Game\\mods\\1.12.2\\Мод a.jar", {10, 1234567890123ULL}, a);
    cache.Remember(L"C:\\Game\\mods\\1.12.2\\b.jar", {0, 1}, b);
    const sync::HashCache read = sync::HashCache::Parse(cache.Serialize());
    EXPECT_EQ(read.Size(), 2u);
    // The path matches regardless of case, Cyrillic letters included.
    EXPECT_EQ(read.Lookup(L"c:\\game\\MODS\\1.12.2\\мод A.jar", {10, 1234567890123ULL}), a) << "names without case";
    EXPECT_EQ(read.Lookup(L"C:\\Game\\mods\\1.12.2\\b.jar", {0, 1}), b);
    EXPECT_FALSE(read.Lookup(L"C:\\Game\\mods\\1.12.2\\b.jar", {0, 2}).has_value()) << "another time";
    EXPECT_FALSE(read.Lookup(L"C:\\Game\\mods\\1.12.2\\b.jar", {1, 1}).has_value()) << "another size";
    // Parse followed by Serialize gives back the same text.
    EXPECT_EQ(sync::HashCache::Parse(cache.Serialize()).Serialize(), cache.Serialize());
}

// The window answers while the check reads a large file, and the report follows the reading.
TEST_F(VerifiedCheckTest, TheWindowAnswersWhileFilesAreRead) {
    // 48 MiB, with a nonzero byte at the start of each 4096-byte block, so hashing it spans many
    // 10 ms timer ticks.
    std::string big(48u << 20, '\0');
    for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i / 4096);
    WriteFileBytes(Version() + L"big.jar", big);
    PutManifest(sync::WriteManifest(sync::ManifestContent{{}, {}, {}, {}, {}, {Published(L"big.jar", big)}, {}}));
    DeleteFileW(window->HashCacheFile().c_str());
    // Frees the 48 MiB before the check runs.
    big.clear();
    big.shrink_to_fit();

    // Static, because the timer callback is a lambda without captures that converts to a plain
    // function pointer, and it can reach only statics.
    static int answered = 0;
    static bool running = false;
    static MainWindow* target = nullptr;
    answered = 0;
    running = false;
    target = window.get();
    // A timer on the window's thread: it fires only while the thread handles its messages.
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {
        if (target->CheckRunning()) {
            running = true;
            ++answered;
        }
    });
    const long long reads = sync::FilesReadForHashing();
    Check();
    KillTimer(nullptr, timer);
    // Exactly one read, because the cache file was deleted and only big.jar is listed.
    EXPECT_EQ(sync::FilesReadForHashing() - reads, 1);
    // Seeing CheckRunning true from the callback proves messages were dispatched during the check,
    // not only before or after it.
    EXPECT_TRUE(running);
    EXPECT_GT(answered, 0) << "messages were handled while the file was read";
    EXPECT_FALSE(window->CheckRunning());
    EXPECT_EQ(CheckReport().back(), L"Проверено по содержимому: 1 из 1");
    EXPECT_TRUE(window->LastCheck->missing.empty());
}

// A close request while files are read (the taskbar's "Close window"): the check stops without
// its report and without writing a cache of what it did not finish, and the program ends.
TEST_F(VerifiedCheckTest, ACloseRequestWhileFilesAreReadEndsTheCheck) {
    std::string big(48u << 20, '\0');
    for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i / 4096 + 1);
    WriteFileBytes(Version() + L"big.jar", big);
    PutManifest(sync::WriteManifest(sync::ManifestContent{{}, {}, {}, {}, {}, {Published(L"big.jar", big)}, {}}));
    DeleteFileW(window->HashCacheFile().c_str());
    big.clear();
    big.shrink_to_fit();

    // Posted before the check starts, so it sits in the queue until the check dispatches messages
    // while reading.
    PostMessageW(Application::Instance().Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    Check();

    EXPECT_TRUE(window->dispatchTimer.closing);
    EXPECT_FALSE(window->CheckRunning());
    EXPECT_EQ(CountLines(L"======Завершение проверки======="), 0u) << "no report";
    EXPECT_FALSE(window->LastCheck.has_value()) << "no lists";
    MSG quit{};
    // WM_QUIT arriving within 30 seconds shows the close request went on to end the program.
    EXPECT_TRUE(PumpUntil([&] { return PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE; }, 30000));
    // The interrupted check must not save a cache, so the next check would read big.jar again.
    EXPECT_FALSE(FileExists(window->HashCacheFile())) << "no cache of an unfinished check";
}

}  // namespace
