#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "app/self_update.h"
#include "net/download.h"
#include "test_support.h"
#include "util/files.h"

using namespace qs;
using namespace qs::test;

namespace {

std::wstring ProgramFolderOfBuild() { return ExtractFileDir(Env(L"QS_PROGRAM")); }

}  // namespace

TEST(ReplacementScript, SixQuotedLinesInCodePage1251) {
    const std::optional<std::string> script =
        ReplacementScript(L"Квиллсинк.exe", L"Quillsync Brevalo v9.9.9.9.exe", L"01234567890123456789.exe", 1251);
    ASSERT_TRUE(script.has_value());
    const std::string expected =
        "chcp 1251\r\n"
        "del \"\xCA\xE2\xE8\xEB\xEB\xF1\xE8\xED\xEA.exe\"\r\n"
        "if exist \"Quillsync Brevalo v9.9.9.9.exe\" del /q /f \"Quillsync Brevalo v9.9.9.9.exe\"\r\n"
        "ren \"01234567890123456789.exe\" \"Quillsync Brevalo v9.9.9.9.exe\"\r\n"
        "start \"Quillsync Brevalo v9.9.9.9.exe\" \"Quillsync Brevalo v9.9.9.9.exe\"\r\n"
        "del \"delete.bat\"\r\n";
    EXPECT_EQ(*script, expected);
}

TEST(ReplacementScript, NamesTheScriptCannotSpellAreRefused) {
    struct Row {
        const char* name;
        const wchar_t* program;
        const wchar_t* release;
        UINT codePage;
        const char* expectedLine2;  // nullptr: no script
    };
    const Row rows[] = {
        {"a percent sign is doubled", L"Quillsync 100%.exe", L"Quillsync Brevalo v1.exe", 1251,
         "del \"Quillsync 100%%.exe\"\r\n"},
        {"an empty version", L"Quillsync.exe", L"Quillsync Brevalo v.exe", 1251, "del \"Quillsync.exe\"\r\n"},
        // Not in code page 1251: it would be written as '?', a wildcard for del.
        {"a letter missing from the code page", L"Quillsync Ü.exe", L"Quillsync Brevalo v1.exe", 1251, nullptr},
        {"a Chinese version text", L"Quillsync.exe", L"Quillsync Brevalo v版本.exe", 1251, nullptr},
        // Written in 1252, read back by the console in 1251 as another name.
        {"a code page other than the console's", L"Quillsync é.exe", L"Quillsync Brevalo v1.exe", 1252, nullptr},
        {"plain ASCII in another code page", L"Quillsync.exe", L"Quillsync Brevalo v1.exe", 1252,
         "del \"Quillsync.exe\"\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<std::string> script =
            ReplacementScript(row.program, row.release, L"01234567890123456789.exe", row.codePage);
        if (!row.expectedLine2) {
            EXPECT_FALSE(script.has_value());
            continue;
        }
        ASSERT_TRUE(script.has_value());
        const size_t line2 = script->find("\r\n") + 2;
        EXPECT_EQ(script->substr(line2, std::strlen(row.expectedLine2)), row.expectedLine2);
    }
}

TEST(ReplacementScript, WrittenBesideTheProgramOrNotAtAll) {
    TempDir folder;
    ASSERT_TRUE(WriteReplacementScript(folder.Path(), L"Квиллсинк.exe", L"Quillsync Brevalo v2.exe", L"1.exe"));
    EXPECT_EQ(ReadFileBytes(folder / L"delete.bat"),
              *ReplacementScript(L"Квиллсинк.exe", L"Quillsync Brevalo v2.exe", L"1.exe", CP_ACP));

    // A name the script cannot spell: nothing is written, an older script is not left half-replaced.
    TempDir other;
    EXPECT_FALSE(WriteReplacementScript(other.Path(), L"Quillsync Ü.exe", L"Quillsync Brevalo v2.exe", L"1.exe"));
    EXPECT_FALSE(FileExists(other / L"delete.bat"));

    // A folder in the script's place: the script cannot be written.
    TempDir blocked;
    ASSERT_TRUE(CreateDirectoryW((blocked / L"delete.bat").c_str(), nullptr));
    EXPECT_FALSE(WriteReplacementScript(blocked.Path(), L"Quillsync.exe", L"Quillsync Brevalo v2.exe", L"1.exe"));
    EXPECT_TRUE(DirectoryExists(blocked / L"delete.bat"));
}

TEST(ReleaseFileName, VersionTextMustFitInAFileName) {
    EXPECT_EQ(ReleaseFileNameFor(L"9.9.9.9"), L"Quillsync Brevalo v9.9.9.9.exe");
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

TEST(ProgramImage, OnlyACompleteProgramForThisMachine) {
    const ImageKind kind = RunningImageKind();
#if defined(_M_X64) || defined(__x86_64__)
    EXPECT_EQ(kind.machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(kind.magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
#endif
    const std::string program = ReadFileBytes(Env(L"QS_PROGRAM"));
    ASSERT_GT(program.size(), 4096u);
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, program.data(), sizeof(dos));
    const size_t fileHeader = static_cast<size_t>(dos.e_lfanew) + 4;
    IMAGE_FILE_HEADER file;
    std::memcpy(&file, program.data() + fileHeader, sizeof(file));

    auto patched = [&](size_t offset, const void* value, size_t size) {
        std::string copy = program;
        std::memcpy(copy.data() + offset, value, size);
        return copy;
    };
    const WORD i386 = IMAGE_FILE_MACHINE_I386;
    const WORD dll = static_cast<WORD>(file.Characteristics | IMAGE_FILE_DLL);
    const DWORD farAway = 0x7FFFFFF0;
    // Without a symbol table the sections are the end of the file.
    const DWORD noSymbols[2] = {0, 0};
    const std::string stripped = patched(fileHeader + offsetof(IMAGE_FILE_HEADER, PointerToSymbolTable), noSymbols, 8);
    size_t sectionsEnd = 0;
    const size_t sections = fileHeader + sizeof(IMAGE_FILE_HEADER) + file.SizeOfOptionalHeader;
    for (WORD i = 0; i < file.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER s;
        std::memcpy(&s, program.data() + sections + i * sizeof(s), sizeof(s));
        if (s.SizeOfRawData) sectionsEnd = std::max<size_t>(sectionsEnd, s.PointerToRawData + s.SizeOfRawData);
    }

    struct Row {
        const char* name;
        std::string bytes;
        bool usable;
    };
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
    EXPECT_FALSE(IsProgramImage(program, ImageKind{IMAGE_FILE_MACHINE_I386, IMAGE_NT_OPTIONAL_HDR32_MAGIC}));
}

// The manifest the check reads is the one fetched at this start, never one left from before.
TEST(PrepareUpdate, ReadsOnlyAFreshManifest) {
    struct Row {
        const char* name;
        bool online;
        const char* hostManifest;  // nullptr: the host has none (404)
        bool staleReadOnly;
        UpdateOutcome outcome;
        const wchar_t* latest;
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
        SetFileAttributesW(manifest.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(plan.outcome, row.outcome);
        EXPECT_EQ(plan.latestVersion, row.latest);
        if (row.staleKept)
            EXPECT_EQ(ReadFileBytes(manifest), stale);
        else
            EXPECT_EQ(ReadFileBytes(manifest), row.hostManifest ? row.hostManifest : "");
        EXPECT_FALSE(row.hostManifest == nullptr && FileExists(manifest));
    }
    HostRemove(L"unit-update/Update");
}

TEST(PrepareUpdate, PutsTheNewProgramNextToTheRunningOne) {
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
        const std::wstring programFolder = row.programInDataFolder ? data.Path() : other.Path();
        SetOnlineOverride(true);
        const UpdatePlan plan = PrepareUpdate(
            UpdateSetup{HostUrl() + L"/unit-update", data.Path(), L"1.2.6.2", programFolder + L"\\Quillsync.exe"});
        SetOnlineOverride(std::nullopt);
        ASSERT_EQ(plan.outcome, UpdateOutcome::Ready);
        EXPECT_EQ(plan.latestVersion, L"9.9.9.9");
        EXPECT_EQ(plan.releaseFileName, L"Quillsync Brevalo v9.9.9.9.exe");
        ASSERT_EQ(plan.updateFileName.size(), 24u);
        EXPECT_EQ(plan.updateFileName.find_first_not_of(L"0123456789"), 20u);
        EXPECT_EQ(ReadFileBytes(programFolder + L"\\" + plan.updateFileName), next);
        if (!row.programInDataFolder) EXPECT_FALSE(FileExists(data / plan.updateFileName));
    }
    HostRemove(L"unit-update/Update");
    HostRemove(L"unit-update/Update.exe");
}
