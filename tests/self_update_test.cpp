/*
 * Tests the self-update helpers: building and validating the release file name, recognising a
 * complete executable image for the running machine, and PrepareUpdate's fetch of the manifest and
 * new program from the local test host. The PrepareUpdate tests publish files with HostPut, force
 * the online state with SetOnlineOverride, call PrepareUpdate on fresh temporary data and program
 * folders, then inspect the returned UpdatePlan and the files left behind. The override is cleared
 * right after each call and the published files are removed at the end, so later tests do not see
 * them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "app/self_update.h"
#include "app/update_journal.h"
#include "net/download.h"
#include "test_support.h"
#include "util/files.h"

using namespace qs;
using namespace qs::test;

namespace {

// The folder of the built program named by QS_PROGRAM; the newer test build QuillsyncNext.exe is
// read from the same folder.
std::wstring ProgramFolderOfBuild() { return ExtractFileDir(Env(L"QS_PROGRAM")); }

}  // namespace

// The version ends up inside a file name, so IsUsableVersionText must reject path separators,
// characters Windows forbids in names, tab and other control characters and 0x7F, while words and
// Cyrillic letters pass.
TEST(ReleaseFileName, VersionTextMustFitInAFileName) {
    EXPECT_EQ(ReleaseFileNameFor(L"9.9.9.9"), L"Quillsync Brevalo v9.9.9.9.exe");
    // An empty version still yields a name, with nothing between the prefix and the extension.
    EXPECT_EQ(ReleaseFileNameFor(L""), L"Quillsync Brevalo v.exe");
    struct Row {
        const char* name;
        std::wstring version;
        bool usable;
    };
    const Row rows[] = {
        {"dotted", L"1.2.6.3", true},
        {"empty", L"", true},
        {"words and Cyrillic", L"1.3 бета", true},
        {"backslash", L"1.3\\..\\x", false},
        {"slash", L"1/3", false},
        {"colon", L"1:3", false},
        {"asterisk", L"1.*", false},
        {"question mark", L"1.?", false},
        {"double quote", L"1\"3", false},
        {"angle brackets", L"<1>", false},
        {"bar", L"1|3", false},
        {"tab", L"1\t3", false},
        {"control character", std::wstring(L"1") + wchar_t(1), false},
        {"delete character", std::wstring(L"1") + wchar_t(0x7F), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsUsableVersionText(row.version), row.usable);
    }
}

// IsProgramImage accepts bytes only when they are a whole executable, not a library, for the
// machine and optional-header magic it is given; the rows are made by cutting or patching the real
// built program.
TEST(ProgramImage, OnlyACompleteProgramForThisMachine) {
    const ImageKind kind = RunningImageKind();
#if defined(_M_X64) || defined(__x86_64__)
    // On an x64 build the running image must report the AMD64 machine and the 64-bit
    // optional-header magic.
    EXPECT_EQ(kind.machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(kind.magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
#endif
    const std::string program = ReadFileBytes(Env(L"QS_PROGRAM"));
    // Larger than a page, so the header copies below and the 1024-byte cut in the table stay
    // inside the buffer.
    ASSERT_GT(program.size(), 4096u);
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, program.data(), sizeof(dos));
    // e_lfanew points at the 4-byte PE signature and the file header follows it, e.g. e_lfanew
    // 0x80 puts the file header at 0x84.
    const size_t fileHeader = static_cast<size_t>(dos.e_lfanew) + 4;
    IMAGE_FILE_HEADER file;
    std::memcpy(&file, program.data() + fileHeader, sizeof(file));

    // Returns a copy with size bytes at offset overwritten, leaving program intact for the other
    // rows.
    auto patched = [&](size_t offset, const void* value, size_t size) {
        std::string copy = program;
        std::memcpy(copy.data() + offset, value, size);
        return copy;
    };
    const WORD i386 = IMAGE_FILE_MACHINE_I386;
    // The built program's characteristics plus the DLL flag, so only that one property differs.
    const WORD dll = static_cast<WORD>(file.Characteristics | IMAGE_FILE_DLL);
    // An e_lfanew far past the end of any image here, so the PE header cannot be read.
    const DWORD farAway = 0x7FFFFFF0;
    // Without a symbol table the sections are the end of the file.
    const DWORD noSymbols[2] = {0, 0};
    // PointerToSymbolTable and NumberOfSymbols are adjacent DWORDs, so these 8 bytes clear both.
    const std::string stripped = patched(fileHeader + offsetof(IMAGE_FILE_HEADER, PointerToSymbolTable), noSymbols, 8);
    size_t sectionsEnd = 0;
    // Section headers start right after the optional header, whose size the file header gives.
    const size_t sections = fileHeader + sizeof(IMAGE_FILE_HEADER) + file.SizeOfOptionalHeader;
    for (WORD i = 0; i < file.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER s;
        std::memcpy(&s, program.data() + sections + i * sizeof(s), sizeof(s));
        // Sections with no raw data take no file space and are skipped; sectionsEnd is the
        // furthest raw end, e.g. a section at 0x1400 with 0x600 bytes ends at 0x1A00.
        if (s.SizeOfRawData) sectionsEnd = std::max<size_t>(sectionsEnd, s.PointerToRawData + s.SizeOfRawData);
    }

    struct Row {
        const char* name;
        std::string bytes;
        bool usable;
    };
    // The stripped rows show completeness is measured to the sections' end: exactly sectionsEnd
    // bytes pass and one fewer fails.
    const Row rows[] = {
        {"the built program", program, true},
        {"the newer build", ReadFileBytes(ProgramFolderOfBuild() + L"\\QuillsyncNext.exe"), true},
        {"one byte short", program.substr(0, program.size() - 1), false},
        {"half of it", program.substr(0, program.size() / 2), false},
        {"headers only", program.substr(0, 1024), false},
        {"without symbols, up to the end of its sections", stripped.substr(0, sectionsEnd), true},
        {"without symbols, one byte into its last section short", stripped.substr(0, sectionsEnd - 1), false},
        {"empty", "", false},
        {"an HTML page", "<html><body><h1>404</h1></body></html>", false},
        {"MZ alone", "MZ", false},
        {"another machine", patched(fileHeader + offsetof(IMAGE_FILE_HEADER, Machine), &i386, 2), false},
        {"a library", patched(fileHeader + offsetof(IMAGE_FILE_HEADER, Characteristics), &dll, 2), false},
        {"no PE signature", patched(fileHeader - 4, "NE\0\0", 4), false},
        {"PE header beyond the end", patched(offsetof(IMAGE_DOS_HEADER, e_lfanew), &farAway, 4), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsProgramImage(row.bytes, kind), row.usable);
    }
    // The same complete program is refused when 32-bit x86 is the expected kind, so the kind
    // passed in decides as much as the bytes.
    EXPECT_FALSE(IsProgramImage(program, ImageKind{IMAGE_FILE_MACHINE_I386, IMAGE_NT_OPTIONAL_HDR32_MAGIC}));
}

// The manifest the check reads is the one fetched at this start, never one left from before.
TEST(PrepareUpdate, ReadsOnlyAFreshManifest) {
    // Each row stages a stale manifest in the data folder, then checks the outcome, the latest
    // version and what is left at the manifest path.
    struct Row {
        const char* name;
        bool online;
        const char* hostManifest;  // nullptr: the host has none (404)
        // When set, the stale manifest is made read-only before the call.
        bool staleReadOnly;
        UpdateOutcome outcome;
        const wchar_t* latest;
        // Whether the stale manifest's bytes must still be on disk afterwards.
        bool staleKept;
    };
    const char* stale = "[Update]\r\nlastversion=7.7.7.7\r\n";
    const Row rows[] = {
        {"offline: nothing touched", false, "[Update]\r\nlastversion=1.2.6.2\r\n", false, UpdateOutcome::Offline,
         L"1.2.6.2", true},
        {"same version on the host", true, "[Update]\r\nlastversion=1.2.6.2\r\n", false, UpdateOutcome::UpToDate,
         L"1.2.6.2", false},
        {"no manifest on the host", true, nullptr, false, UpdateOutcome::UpToDate, L"1.2.6.2", false},
        {"manifest without lastversion", true, "[Update]\r\nother=1\r\n", false, UpdateOutcome::UpToDate, L"1.2.6.2",
         false},
        {"old manifest cannot be deleted", true, "[Update]\r\nlastversion=1.2.6.2\r\n", true, UpdateOutcome::UpToDate,
         L"1.2.6.2", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir data, program;
        const std::wstring manifest = data / L"Update.ini";
        WriteFileBytes(manifest, stale);
        if (row.staleReadOnly) SetFileAttributesW(manifest.c_str(), FILE_ATTRIBUTE_READONLY);
        if (row.hostManifest)
            HostPut(L"unit-update/Update", row.hostManifest);
        else
            HostPut(L"unit-update/Update", "", "404");
        SetOnlineOverride(row.online);
        const UpdatePlan plan =
            PrepareUpdate(UpdateSetup{HostUrl() + L"/unit-update", data.Path(), L"1.2.6.2", program / L"Quillsync.exe"});
        SetOnlineOverride(std::nullopt);
        // The read-only flag is cleared before the checks so the temporary folder can be removed
        // even when a check fails.
        SetFileAttributesW(manifest.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(plan.outcome, row.outcome);
        EXPECT_EQ(plan.latestVersion, row.latest);
        if (row.staleKept)
            EXPECT_EQ(ReadFileBytes(manifest), stale);
        else
            EXPECT_EQ(ReadFileBytes(manifest), row.hostManifest ? row.hostManifest : "");
        // A 404 must leave no manifest file; the empty-text comparison above would also pass for
        // an empty file.
        EXPECT_FALSE(row.hostManifest == nullptr && FileExists(manifest));
    }
    HostRemove(L"unit-update/Update");
}

// The new program is fetched into the data folder and verified there; nothing is put into the
// program's folder before the swap records that step.
TEST(PrepareUpdate, FetchesTheNewProgramIntoTheDataFolder) {
    // The newer build is served as the update, and the file that lands in the data folder is
    // compared with it byte for byte.
    const std::string next = ReadFileBytes(ProgramFolderOfBuild() + L"\\QuillsyncNext.exe");
    ASSERT_FALSE(next.empty());
    HostPut(L"unit-update/Update", "[Update]\r\nlastversion=9.9.9.9\r\n");
    HostPut(L"unit-update/Update.exe", next);
    struct Row {
        const char* name;
        bool programInDataFolder;
    };
    const Row rows[] = {{"program in a folder of its own", false}, {"program kept in the data folder", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir data, other;
        // When the program lives in the data folder both folders coincide, so the empty-folder
        // check at the end applies only to the separate-folder row.
        const std::wstring programFolder = row.programInDataFolder ? data.Path() : other.Path();
        SetOnlineOverride(true);
        const UpdatePlan plan = PrepareUpdate(
            UpdateSetup{HostUrl() + L"/unit-update", data.Path(), L"1.2.6.2", programFolder + L"\\Quillsync.exe"});
        SetOnlineOverride(std::nullopt);
        ASSERT_EQ(plan.outcome, UpdateOutcome::Ready);
        EXPECT_EQ(plan.latestVersion, L"9.9.9.9");
        EXPECT_EQ(plan.releaseFileName, L"Quillsync Brevalo v9.9.9.9.exe");
        // The download's name is 24 characters: 20 digits, then 4 characters that are not all
        // digits, so the first non-digit sits at index 20.
        ASSERT_EQ(plan.updateFileName.size(), 24u);
        EXPECT_EQ(plan.updateFileName.find_first_not_of(L"0123456789"), 20u);
        // The download goes straight into the data folder under that name.
        EXPECT_EQ(plan.downloaded, data / plan.updateFileName);
        EXPECT_EQ(ReadFileBytes(plan.downloaded), next);
        if (!row.programInDataFolder) EXPECT_TRUE(FilesIn(other.Path()).empty());
    }
    HostRemove(L"unit-update/Update");
    HostRemove(L"unit-update/Update.exe");
}

// A version that failed here is not fetched while the manifest names it; a manifest that names
// another one (a third version, or this program's own) ends the hold.
TEST(PrepareUpdate, AHeldVersionIsNotFetchedAgain) {
    const std::string next = ReadFileBytes(ProgramFolderOfBuild() + L"\\QuillsyncNext.exe");
    ASSERT_FALSE(next.empty());
    HostPut(L"unit-update/Update.exe", next);
    struct Row {
        const char* name;
        const char* published;
        UpdateOutcome outcome;
        bool holdKept;
    };
    const Row rows[] = {
        {"the held version", "9.9.9.9", UpdateOutcome::Held, true},
        {"a third version", "9.9.9.10", UpdateOutcome::Ready, false},
        {"this program's own version", "1.2.6.2", UpdateOutcome::UpToDate, false},
    };
    const HeldUpdate hold{L"9.9.9.9", L"новая версия завершилась при запуске (код 3)"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir data, program;
        // Each row starts from a fresh data folder holding the hold, so a row that ends the hold
        // cannot affect the next.
        ASSERT_TRUE(WriteHold(data / kHeldUpdateName, hold));
        HostPut(L"unit-update/Update", std::string("[Update]\r\nlastversion=") + row.published + "\r\n");
        // Cleared so the request count below covers this row alone.
        ClearHostLog();
        SetOnlineOverride(true);
        const UpdatePlan plan =
            PrepareUpdate(UpdateSetup{HostUrl() + L"/unit-update", data.Path(), L"1.2.6.2", program / L"Quillsync.exe"});
        SetOnlineOverride(std::nullopt);
        EXPECT_EQ(plan.outcome, row.outcome);
        EXPECT_EQ(plan.hold, row.holdKept ? std::optional<HeldUpdate>(hold) : std::nullopt);
        EXPECT_EQ(ReadHold(data / kHeldUpdateName), row.holdKept ? std::optional<HeldUpdate>(hold) : std::nullopt);
        // The program file is requested only for Ready: once for a third version, never for the
        // held or the running version.
        EXPECT_EQ(HostRequests("/unit-update/Update.exe").size(), row.outcome == UpdateOutcome::Ready ? 1u : 0u);
    }
    // A manifest that did not arrive names no version: the hold stays.
    TempDir data, program;
    ASSERT_TRUE(WriteHold(data / kHeldUpdateName, hold));
    HostPut(L"unit-update/Update", "", "404");
    SetOnlineOverride(true);
    const UpdatePlan plan =
        PrepareUpdate(UpdateSetup{HostUrl() + L"/unit-update", data.Path(), L"1.2.6.2", program / L"Quillsync.exe"});
    SetOnlineOverride(std::nullopt);
    // A 404 manifest gives UpToDate, like a host naming the running version, yet unlike that case
    // the hold file stays unchanged.
    EXPECT_EQ(plan.outcome, UpdateOutcome::UpToDate);
    EXPECT_EQ(ReadHold(data / kHeldUpdateName), hold);
    HostRemove(L"unit-update/Update");
    HostRemove(L"unit-update/Update.exe");
}
