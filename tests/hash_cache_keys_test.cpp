// What a remembered hash is keyed by: size, last-write and change times, volume and file id. A
// file rewritten in place with its last-write time put back, another file moved into its place,
// and a cache line that does not name the file's present stamp are all read again.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "sync/file_content.h"
#include "sync/hash_cache.h"
#include "test_support.h"
#include "util/handles.h"

using namespace qs;
using namespace qs::test;

namespace {

const std::wstring kPath = L"C:\\Game\\mods\\1.12.2\\a.jar";

crypto::Digest DigestOf(const std::string& bytes) { return crypto::Sha256Of(bytes).value(); }

FILETIME LastWriteOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
    return data.ftLastWriteTime;
}

// What `touch -r` does: the last-write time set to a remembered one.
void PutLastWriteBack(const std::wstring& path, const FILETIME& time) {
    FileHandle file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &time));
}

// Bytes written over the start of the file, in place (the same file, the same size).
void OverwriteInPlace(const std::wstring& path, const std::string& bytes) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

}  // namespace

TEST(HashCacheKeys, ARememberedHashHoldsOnlyWhileEveryKeyIsUnchanged) {
    const sync::FileStamp stamp{3000, 133000000000000000ULL, 133000000000000123ULL, 0x1234ABCDu, 0x0001000000000042ULL};
    sync::HashCache cache;
    cache.Remember(kPath, stamp, DigestOf("a"));
    const sync::HashCache read = sync::HashCache::Parse(cache.Serialize());
    ASSERT_EQ(read.Size(), 1u);
    EXPECT_EQ(read.Lookup(kPath, stamp), DigestOf("a")) << "every key survives the file";
    struct Row {
        const char* name;
        std::function<void(sync::FileStamp&)> change;
    };
    const Row rows[] = {
        {"another size", [](sync::FileStamp& s) { s.size += 1; }},
        {"another last-write time", [](sync::FileStamp& s) { s.lastWrite -= 1; }},
        {"another change time", [](sync::FileStamp& s) { s.changeTime += 1; }},
        {"another volume", [](sync::FileStamp& s) { s.volume ^= 1; }},
        {"another file id", [](sync::FileStamp& s) { s.fileId ^= 1ULL << 40; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sync::FileStamp other = stamp;
        row.change(other);
        EXPECT_FALSE(read.Lookup(kPath, other).has_value());
    }
}

TEST(HashCacheKeys, LinesWithoutEveryKeyAreNotRead) {
    const std::string hash = "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb";
    struct Row {
        const char* name;
        std::string file;
        size_t entries;
    };
    const Row rows[] = {
        {"the earlier format (size and last-write time only)",
         "quillsync file hashes 1\n3000 133000000000000000 " + hash + " C:\\Game\\mods\\1.12.2\\a.jar\n", 0},
        {"the present format with a field left out",
         "quillsync file hashes 2\n3000 133000000000000000 133000000000000123 305441741 " + hash +
             " C:\\Game\\mods\\1.12.2\\a.jar\n",
         0},
        {"a volume serial beyond 32 bits",
         "quillsync file hashes 2\n3000 133000000000000000 133000000000000123 4294967296 66 " + hash +
             " C:\\Game\\mods\\1.12.2\\a.jar\n",
         0},
        {"every key, a name with spaces",
         "quillsync file hashes 2\n3000 133000000000000000 133000000000000123 305441741 66 " + hash +
             " C:\\Game\\mods\\1.12.2\\a b.jar\n",
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sync::HashCache::Parse(row.file).Size(), row.entries);
    }
}

// The stamps of real files: what each way of changing a file leaves of its stamp.
TEST(HashCacheKeys, ARewriteOrAReplacementChangesTheStampWhateverTheTimesSay) {
    struct Row {
        const char* name;
        std::function<void(const std::wstring& path, const TempDir& dir)> change;
        bool sameFile;  // the same file id on the same volume
    };
    const Row rows[] = {
        {"rewritten in place, its last-write time put back",
         [](const std::wstring& path, const TempDir&) {
             const FILETIME was = LastWriteOf(path);
             OverwriteInPlace(path, "ABC");
             PutLastWriteBack(path, was);
         },
         true},
        {"another file of the same size and times moved into its place",
         [](const std::wstring& path, const TempDir& dir) {
             const FILETIME was = LastWriteOf(path);
             const std::wstring other = dir / L"other.tmp";
             WriteFileBytes(other, "ABCdefgh");
             PutLastWriteBack(other, was);
             ASSERT_TRUE(MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::wstring path = dir / L"a.jar";
        WriteFileBytes(path, "abcdefgh");
        const std::optional<sync::FileStamp> before = sync::StampOf(path);
        ASSERT_TRUE(before.has_value());
        EXPECT_EQ(sync::StampOf(path), before) << "an untouched file keeps its stamp";
        // The file system's clock moves in steps of a few milliseconds: the change must come later.
        Sleep(50);
        row.change(path, dir);
        const std::optional<sync::FileStamp> after = sync::StampOf(path);
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->size, before->size);
        EXPECT_EQ(after->lastWrite, before->lastWrite) << "the last-write time alone would not tell";
        EXPECT_NE(after->changeTime, before->changeTime);
        EXPECT_EQ(after->volume == before->volume && after->fileId == before->fileId, row.sameFile);
        EXPECT_NE(after, before);
    }
}

// A line in the cache that names the file's size and last-write time but not its present change
// time and id (written by another program, or left from before a rewrite): the file is read.
TEST(HashCacheKeys, AForgedLineDoesNotMakeAFileVerified) {
    TempDir dir;
    const std::wstring path = dir / L"a.jar";
    const std::string meant = "abcdefgh", present = "abcdefgX";
    WriteFileBytes(path, present);
    const std::optional<sync::FileStamp> stamp = sync::StampOf(path);
    ASSERT_TRUE(stamp.has_value());
    net::FileExpectation expected;
    expected.bytes = meant.size();
    expected.sha256 = DigestOf(meant);

    sync::FileStamp forged = *stamp;
    forged.changeTime = 0;
    forged.fileId = 0;
    sync::HashCache cache;
    cache.Remember(path, forged, DigestOf(meant));
    sync::LocalFileJudge judge(sync::HashCache::Parse(cache.Serialize()), nullptr);
    const long long reads = sync::FilesReadForHashing();
    const sync::FileVerdict verdict = judge.Judge(path, expected);
    EXPECT_EQ(sync::FilesReadForHashing() - reads, 1) << "read, not taken from the line";
    EXPECT_TRUE(verdict.byContent);
    EXPECT_FALSE(verdict.matches);
    // What the judge remembers is the file's own hash under its own stamp.
    EXPECT_EQ(judge.Seen().Lookup(path, *stamp), DigestOf(present));
}
