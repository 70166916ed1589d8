// The manifests that quillsync-publish writes and signs, read by the program's own code: the real
// profile functions, the signature check and the check's list building.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "sync/check.h"
#include "sync/file_content.h"
#include "sync/manifest.h"
#include "sync/manifest_writer.h"
#include "sync/signature.h"
#include "test_env.h"
#include "test_support.h"
#include "util/crypto.h"
#include "util/ini_file.h"
#include "util/strings.h"

using namespace qs;
using namespace qs::test;

namespace {

// The code starts at a value no normal exit gives, so a tool that never started is not mistaken
// for exit 0.
struct ToolRun {
    DWORD code = 0xFFFFFFFF;
    std::string out;
};

// Runs the Windows build of the publisher tool and collects its standard output.
ToolRun RunPublisher(const std::wstring& arguments) {
    ToolRun run;
    // Handles made with these attributes are inheritable, so the child can take the pipe's write
    // end as its stdout.
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return run;
    // Only the write end is passed on to the child; the read end stays with this process.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    // stderr and stdin are the test's own, so only stdout is captured.
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    // The tool path is quoted in case its folder holds blanks; CreateProcessW takes a writable
    // command buffer, which is why the string's data() is passed.
    std::wstring command = L"\"" + std::wstring(QS_TEST_ENV_PUBLISHER) + L"\" " + arguments;
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // The parent's copy of the write end is closed at once, so ReadFile reports the end once the
    // child exits and its copy closes.
    CloseHandle(writeEnd);
    if (started) {
        // The pipe is drained before waiting, because a child writing more than the pipe holds
        // would block while the parent waited for it.
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(readEnd, buffer, sizeof(buffer), &read, nullptr) && read) run.out.append(buffer, read);
        WaitForSingleObject(pi.hProcess, INFINITE);
        GetExitCodeProcess(pi.hProcess, &run.code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(readEnd);
    return run;
}

// Paths are quoted because temp folders and mod names may contain blanks.
std::wstring Quoted(const std::wstring& s) { return L"\"" + s + L"\""; }

// What the program takes as a whole ZIP archive of size bytes: a local header, filler, an empty
// central directory and the end record (the publisher refuses any mod that is not one).
std::string Archive(size_t size, char fill) {
    // The 4-byte local header signature and the 22-byte end record take 26 bytes, so the filler
    // makes the total exactly size: Archive(40, 'r') is 4 + 14 + 22 bytes.
    const size_t body = size - 26;
    std::string end("PK\x05\x06", 4);
    // Disk numbers, entry counts and central directory size are all zero, which describes an empty
    // central directory.
    end += std::string(12, '\0');
    // The little-endian central directory offset is 4 + body, where the end record itself begins,
    // so the empty directory sits just before it.
    for (int i = 0; i < 4; ++i) end += static_cast<char>(((4 + body) >> (8 * i)) & 0xFF);
    end += std::string(2, '\0');
    return std::string("PK\x03\x04", 4) + std::string(body, fill) + end;
}

TEST(PublishedManifest, TheProgramAcceptsWhatThePublisherSigned) {
    struct Row {
        const char* name;
        std::vector<std::pair<std::wstring, std::string>> mods;
    };
    // Each mod has its own size and filler byte, so every file's hash differs.
    const Row rows[] = {
        {"ASCII", {{L"jei_1.12.2-4.16.1.302.jar", Archive(1536, 'j')}, {L"Botania r1.10-363.jar", Archive(3000, 'b')}}},
        {"Cyrillic", {{L"jei_1.12.2-4.16.1.302.jar", Archive(1536, 'j')}, {L"Сервер-Ресурсы-1.0.jar", Archive(40, 'r')},
                      {L"Botania r1.10-363.jar", Archive(3000, 'b')}}},
        {"beyond code page 1251", {{L"jei_1.12.2-4.16.1.302.jar", Archive(1536, 'j')}, {L"日本語-mod.jar", Archive(33, 'n')},
                                   {L"Ёлка.jar", Archive(27, 'e')}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::wstring dist = dir / L"dist";
        // The tool is pointed at dist, whose mods3 subfolder holds the row's archives.
        CreateDirectoryW(dist.c_str(), nullptr);
        CreateDirectoryW((dist + L"\\mods3").c_str(), nullptr);
        for (const auto& [name, bytes] : row.mods) WriteFileBytes(dist + L"\\mods3\\" + name, bytes);
        const std::wstring manifestPath = dist + L"\\Update";

        // --quiet leaves only the public key line on stdout.
        const ToolRun keygen = RunPublisher(L"keygen --quiet --out " + Quoted(dir / L"op.key"));
        ASSERT_EQ(keygen.code, 0u);
        // Both CR and LF are stripped, so the key parses whatever line ending the tool wrote.
        std::string keyText = keygen.out;
        while (!keyText.empty() && (keyText.back() == '\n' || keyText.back() == '\r')) keyText.pop_back();
        const std::optional<crypto::PublicKey> key = sync::ParsePublicKey(keyText);
        ASSERT_TRUE(key.has_value()) << keygen.out;
        ASSERT_EQ(RunPublisher(L"scan --quiet " + Quoted(dist) + L" --out " + Quoted(manifestPath)).code, 0u);
        ASSERT_EQ(RunPublisher(L"sign --quiet --key " + Quoted(dir / L"op.key") + L" " + Quoted(manifestPath)).code, 0u);

        const std::string bytes = ReadFileBytes(manifestPath);
        // UTF-16LE whenever a name is not ASCII: read alike whatever the system's ANSI code page.
        EXPECT_EQ(sync::SplitSignatures(bytes).utf16, std::string(row.name) != "ASCII");
        EXPECT_EQ(sync::VerifySignatures(bytes, {*key}), sync::SignatureVerdict::Valid);

        // The manifest is read the way the program reads it, through ProfileData.
        const sync::Manifest manifest = sync::ReadManifest(sync::ProfileData::Load(manifestPath));
        ASSERT_EQ(manifest.mods.entries.size(), row.mods.size());
        for (const sync::ModEntry& entry : manifest.mods.entries) {
            SCOPED_TRACE(WideToUtf8(entry.name));
            const std::string file = ReadFileBytes(dist + L"\\mods3\\" + entry.name);
            EXPECT_TRUE(entry.expected.Complete());
            // Each entry's size and SHA-256 must match the file that was written to mods3.
            EXPECT_TRUE(entry.expected.Matches(file.size(), crypto::Sha256Of(file).value()));
            // The real profile functions read the same name.
            const IniFile ini(manifestPath);
            // The key number is the entry's index plus one, taken from its position in the vector,
            // so the first entry is read as mod1.
            EXPECT_EQ(ini.ReadString(L"modlist", L"mod" + std::to_wstring(&entry - manifest.mods.entries.data() + 1), L""),
                      entry.name);
        }

        // A folder holding the same files: nothing missing, every file verified by its bytes. An
        // empty one: every entry missing, in order. One file changed: that one alone.
        const auto noMove = [](const std::wstring&) { return false; };
        // Each call makes a judge with a fresh HashCache, held in a shared_ptr so every copy of
        // the returned lambda uses the same one; each name is resolved inside folder.
        auto judgeIn = [](const std::wstring& folder) {
            auto judge = std::make_shared<sync::LocalFileJudge>(sync::HashCache(), nullptr);
            return [judge, folder](const std::wstring& name, const sync::FileExpectation& expected) {
                return judge->Judge(folder + L"\\" + name, expected);
            };
        };
        const std::wstring mods = dist + L"\\mods3";
        // The first list comes from a folder that is never created, and noMove answers false for
        // every name.
        const sync::CheckOutcome full = sync::BuildCheckLists(manifest, sync::FolderFiles::List(dir / L"none"),
                                                              sync::FolderFiles::List(mods), noMove, judgeIn(mods));
        EXPECT_TRUE(full.missing.empty());
        // Every mod must count as verified by its content.
        EXPECT_EQ(full.verifiedByContent, static_cast<int>(row.mods.size()));
        CreateDirectoryW((dir / L"empty").c_str(), nullptr);
        const sync::CheckOutcome empty = sync::BuildCheckLists(manifest, sync::FolderFiles::List(dir / L"none"),
                                                               sync::FolderFiles::List(dir / L"empty"), noMove,
                                                               judgeIn(dir / L"empty"));
        // In an empty folder every entry is missing, and the missing list keeps manifest order.
        ASSERT_EQ(empty.missing.size(), manifest.mods.entries.size());
        for (size_t i = 0; i < empty.missing.size(); ++i) EXPECT_EQ(empty.missing[i], manifest.mods.entries[i].name);
        EXPECT_EQ(empty.notes.size(), manifest.mods.entries.size()) << "a Missing note each, nothing unusable";
        const std::wstring changed = row.mods[0].first;
        // One extra byte changes the size, so only this file is reported missing.
        WriteFileBytes(mods + L"\\" + changed, row.mods[0].second + "!");
        const sync::CheckOutcome one = sync::BuildCheckLists(manifest, sync::FolderFiles::List(dir / L"none"),
                                                             sync::FolderFiles::List(mods), noMove, judgeIn(mods));
        ASSERT_EQ(one.missing.size(), 1u);
        EXPECT_EQ(one.missing[0], changed);
    }
}

// The writer's output read key by key through GetPrivateProfileStringW and once through the
// program's in-memory reader: names that need quotes or UTF-16 come back whole and equal.
TEST(PublishedManifest, ProfileFunctionsReadWhatTheWriterWrites) {
    // The expectations assume code page 1251, so any other code page fails at once instead of
    // partway through the table.
    ASSERT_EQ(GetACP(), 1251u) << "the tests run with the Russian ANSI code page";
    struct Row {
        const char* name;
        std::vector<std::wstring> mods;
        std::vector<std::wstring> removable;
        bool utf16;
    };
    // Names with '=', ';', '[', leading blanks, quotes, a no-break space or characters outside
    // 1251 must all survive the round trip; the utf16 flag is false only for the all-ASCII row.
    const Row rows[] = {
        {"plain and Cyrillic names", {L"a.jar", L"Мод Ёлка.jar", L"x=y.jar", L";not-a-comment.jar", L"[not-a-section].jar"},
         {L"старый.jar"}, true},
        {"names that need quotes", {L" leading blank.jar", L"'single'", L"it's.jar'", L"\u00A0nbsp.jar"}, {L"'old'"}, true},
        {"ASCII names", {L"a.jar", L"x=y.jar", L";not-a-comment.jar", L" lead.jar"}, {L"'old'"}, false},
        {"names beyond code page 1251", {L"日本.jar", L"Ελληνικά.jar", L"emoji-\U0001F600.jar", L" 日 lead.jar"},
         {L"ä-old.jar"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sync::ManifestContent content;
        content.lastVersion = L"1.2.6.2";
        content.serial = 7;
        std::uint64_t size = 0;
        // Sizes grow by 1000 per entry (1000, 2000, 3000 and so on), and each hash is taken over
        // the name's UTF-8, only to give every entry a distinct value.
        for (const std::wstring& name : row.mods) content.mods.push_back({name, size += 1000, crypto::Sha256Of(WideToUtf8(name)).value()});
        content.removable = row.removable;
        const std::string bytes = sync::WriteManifest(content);
        // A UTF-16LE file starts with the bytes FF FE, and the all-ASCII row must be written
        // without them.
        EXPECT_EQ(bytes.compare(0, 2, "\xFF\xFE") == 0, row.utf16);
        TempDir dir;
        const std::wstring path = dir / L"Update.ini";
        WriteFileBytes(path, bytes);
        // The same file is read twice: by the Windows profile functions through IniFile and by the
        // program's own reader.
        const IniFile ini(path);
        const sync::Manifest manifest = sync::ReadManifest(sync::ProfileData::Load(path));
        ASSERT_EQ(ini.ReadInteger(L"modlist", L"Count", -1), static_cast<long long>(row.mods.size()));
        // Asserted rather than expected, because the loop below indexes the entries by the row's
        // positions.
        ASSERT_EQ(manifest.mods.entries.size(), row.mods.size());
        for (size_t i = 0; i < row.mods.size(); ++i) {
            const std::wstring n = std::to_wstring(i + 1);
            EXPECT_EQ(ini.ReadString(L"modlist", L"mod" + n, L"<absent>"), row.mods[i]) << i;
            EXPECT_EQ(manifest.mods.entries[i].name, row.mods[i]) << i;
            EXPECT_EQ(ini.ReadString(L"modlist", L"mod" + n + L"sha256", L""),
                      sync::Sha256Text(content.mods[i].sha256)) << i;
            EXPECT_TRUE(manifest.mods.entries[i].expected.Matches(content.mods[i].bytes, content.mods[i].sha256)) << i;
            // The size key that profile readers see must equal the manifest's sizeKb.
            EXPECT_EQ(ini.ReadInteger(L"modlist", L"mod" + n + L"size", -1), manifest.mods.entries[i].sizeKb) << i;
        }
        ASSERT_EQ(manifest.removable.entries.size(), row.removable.size());
        for (size_t i = 0; i < row.removable.size(); ++i) {
            EXPECT_EQ(ini.ReadString(L"dellist", L"mod" + std::to_wstring(i + 1), L"<absent>"), row.removable[i]);
            EXPECT_EQ(manifest.removable.entries[i].name, row.removable[i]);
        }
        // The serial must come back as the text "7" through the profile functions and as the
        // number 7 through the manifest.
        EXPECT_EQ(ini.ReadString(L"Update", L"serial", L""), L"7");
        EXPECT_EQ(manifest.serial, 7u);
    }
}

}  // namespace
