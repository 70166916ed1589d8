// Runs and program starts against a manifest that gives sizes and hashes: a mod that differs is
// replaced only by the verified new one, and a program the host serves is installed or started
// only when it is the one the manifest describes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/self_update.h"
#include "util/files.h"
#include "sync/file_content.h"
#include "sync/manifest_writer.h"
#include "ui/forge_install.h"
#include "util/handles.h"
#include "game_test_support.h"
#include "sync/manifest_trust.h"
#include "sync_fixture.h"

using namespace qs;
using namespace qs::test;

namespace {

using Lines = std::vector<std::wstring>;

std::wstring ProgramFolderOfBuild() { return ExtractFileDir(Env(L"QS_PROGRAM")); }

sync::PublishedFile Published(const std::wstring& name, const std::string& bytes) {
    return {name, bytes.size(), crypto::Sha256Of(bytes).value()};
}

class VerifiedRunTest : public SyncWindowTest {
protected:
    void TearDown() override {
        // The programs' keys must not reach the next test through the data folder.
        DeleteFileW(window->ManifestIni->Path().c_str());
        SetForgeShellOpenForTest(nullptr);
        SyncWindowTest::TearDown();
    }
    void Check() {
        EnableWindow(window->actionsGroup, TRUE);
        window->OnCheckClick();
    }
    // A sequential run returns at its end; a turbo run is waited for.
    void Run(bool turbo) {
        SetCheck(window->turboCheck, turbo);
        runStart = Log().size();
        const size_t reports = CountLines(L"======Завершение загрузки=======");
        window->OnSyncClick();
        ASSERT_TRUE(PumpUntil([&] { return CountLines(L"======Завершение загрузки=======") > reports; }, 60000));
    }
    // The run's lines between its header and its report.
    Lines EntryLines() const {
        const Lines lines = LogFrom(runStart);
        auto head = std::find(lines.begin(), lines.end(), L"============Загрузка============");
        auto end = std::find(lines.begin(), lines.end(), L"======Завершение загрузки=======");
        return head == lines.end() ? Lines{} : Lines(head + 1, end);
    }
    std::wstring VolumeLine() const {
        const Lines lines = LogFrom(runStart);
        return lines.empty() ? L"" : lines.back();
    }
    size_t runStart = 0;
};

// One mod in place differs from the manifest's, another is missing: both arrive, the differing
// one replaced, in either mode, and the next check finds both right.
TEST_F(VerifiedRunTest, ADifferingModIsReplacedInBothModes) {
    const std::string a = Body(120000, 'a'), b = Body(50000, 'b');
    PutMod(L"a.jar", a);
    PutMod(L"b.jar", b);
    PutManifest(sync::WriteManifest(
        sync::ManifestContent{{}, {}, {}, {}, {}, {Published(L"a.jar", a), Published(L"b.jar", b)}, {}}));
    for (bool turbo : {false, true}) {
        SCOPED_TRACE(turbo ? "turbo" : "sequential");
        std::string stale = a;
        stale[70000] = static_cast<char>(stale[70000] ^ 0x40);
        WriteFileBytes(Version() + L"a.jar", stale);
        DeleteFileW((Version() + L"b.jar").c_str());
        Check();
        ASSERT_EQ(window->LastCheck->missing, (Lines{L"a.jar", L"b.jar"}));

        Run(turbo);

        Lines entries = EntryLines();
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (Lines{L"[T] Успешно: a.jar", L"[T] Успешно: b.jar"}));
        EXPECT_EQ(VolumeLine(), L"Объем загруженых файлов(2 из 2): 166 Кб");
        EXPECT_TRUE(ReadFileBytes(Version() + L"a.jar") == a);
        EXPECT_TRUE(ReadFileBytes(Version() + L"b.jar") == b);
        EXPECT_EQ(FilesIn(Version()).size(), 2u) << "no temporary stays";
        const long long reads = sync::FilesReadForHashing();
        Check();
        EXPECT_EQ(sync::FilesReadForHashing() - reads, 0) << "what the run verified is not read again";
        EXPECT_TRUE(window->LastCheck->missing.empty());
        EXPECT_EQ(CheckReport().back(), L"Проверено по содержимому: 2 из 2");

        // Changed in place afterwards, with its last-write time put back: read again, and missing.
        WIN32_FILE_ATTRIBUTE_DATA was{};
        ASSERT_TRUE(GetFileAttributesExW((Version() + L"a.jar").c_str(), GetFileExInfoStandard, &was));
        Sleep(50);  // the file system's clock moves in steps of a few milliseconds
        WriteFileBytes(Version() + L"a.jar", stale);
        {
            FileHandle file(CreateFileW((Version() + L"a.jar").c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(file);
            ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &was.ftLastWriteTime));
        }
        const long long rereads = sync::FilesReadForHashing();
        Check();
        EXPECT_EQ(sync::FilesReadForHashing() - rereads, 1);
        ASSERT_TRUE(window->LastCheck.has_value());
        EXPECT_EQ(window->LastCheck->missing, Lines{L"a.jar"});
    }
}

// A replacement that cannot be made leaves the old mod exactly as it was, with the reason.
TEST_F(VerifiedRunTest, AFailedReplacementLeavesTheOldModIntact) {
    const std::string meant = Body(80000, 'm');
    std::string old = meant;
    old[100] = static_cast<char>(old[100] ^ 0x01);
    PutManifest(sync::WriteManifest(sync::ManifestContent{{}, {}, {}, {}, {}, {Published(L"a.jar", meant)}, {}}));
    struct Row {
        const char* name;
        std::string served;
        bool heldOpen;
        Lines lines;
    };
    const Row rows[] = {
        {"the host serves another file", Body(80000, 'x'), false,
         {L"[T] Повтор загрузки (2): a.jar", L"[T]  ! Ошибка загрузки: a.jar",
          L"[T] Причина: файл на сервере не совпадает с конфигом"}},
        {"the game holds the old file open", meant, true,
         {L"[T]  ! Ошибка загрузки: a.jar", L"[T] Причина: файл занят другой программой"}},
    };
    for (const Row& row : rows) {
        for (bool turbo : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (turbo ? ", turbo" : ", sequential"));
            PutMod(L"a.jar", row.served);
            WriteFileBytes(Version() + L"a.jar", old);
            Check();
            ASSERT_EQ(window->LastCheck->missing, Lines{L"a.jar"});
            FileHandle game;
            if (row.heldOpen)
                game.reset(CreateFileW((Version() + L"a.jar").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
            Run(turbo);
            game.reset();
            EXPECT_EQ(EntryLines(), row.lines);
            EXPECT_EQ(VolumeLine(), L"Объем загруженых файлов(0 из 1): 0 Кб");
            EXPECT_TRUE(ReadFileBytes(Version() + L"a.jar") == old) << "the old file as it was";
            EXPECT_EQ(FilesIn(Version()), Lines{L"a.jar"}) << "no temporary stays";
        }
    }
}

// The Forge installer and the extra settings tool: started only when they are the programs the
// manifest describes; otherwise the failure and its reason, and nothing is started.
TEST_F(VerifiedRunTest, ProgramsTheManifestDescribesStartOnlyWhenTheyMatch) {
    const std::string program = ReadFileBytes(Env(L"QS_HELPERS") + L"\\started_probe.exe");
    ASSERT_FALSE(program.empty());
    std::string other = program;
    other[other.size() / 2] = static_cast<char>(other[other.size() / 2] ^ 0x01);
    HostPut(L"dist/Settingss.exe", program);
    HostPut(std::wstring(L"dist/") + kForgeInstallerName, program);
    std::vector<ForgeShellOpen> opens;
    SetForgeShellOpenForTest([&](const ForgeShellOpen& open) { opens.push_back(open); });

    struct Row {
        const char* name;
        std::string manifest;  // as the last check accepted it
        bool starts;
    };
    sync::ManifestContent right, wrong;
    right.forgeInstaller = right.settingsTool = Published(L"", program);
    wrong.forgeInstaller = wrong.settingsTool = Published(L"", other);
    const Row rows[] = {
        {"the programs are the manifest's", sync::WriteManifest(right), true},
        {"the host serves other programs", sync::WriteManifest(wrong), false},
        {"sizes and hashes that are none", "[Update]\r\nforgebytes=-1\r\nsetupssha256=xyz\r\n[modlist]\r\n", false},
        {"a manifest that says nothing of them", "[modlist]\r\nCount=0\r\n", true},
    };
    const std::wstring tool = game->Path() + L"\\Settingss.exe", installer = game->Path() + L"\\" + kForgeInstallerName;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The manifest as the last check accepted it (a build without keys).
        window->AcceptedManifest = sync::AcceptManifest(row.manifest, sync::PublisherTrustOf(""), {}).accepted;
        ASSERT_TRUE(window->AcceptedManifest);
        WriteFileBytes(tool, "a copy fetched earlier");
        DeleteFileW((tool + L".started").c_str());
        opens.clear();
        const size_t before = Log().size();

        SendMessageW(window->TitleItem(1), WM_LBUTTONUP, 0, MAKELPARAM(4, 4));  // "Forge Install"
        const bool toolFetched = window->FetchAndStartSetupsTool();

        EXPECT_EQ(toolFetched, row.starts);
        EXPECT_EQ(opens.size(), row.starts ? 1u : 0u) << "the installer is opened";
        if (row.starts) {
            EXPECT_TRUE(ReadFileBytes(installer) == program);
            EXPECT_TRUE(PumpUntil([&] { return FileExists(tool + L".started"); }, 20000)) << "the tool is started";
            EXPECT_EQ(LogFrom(before), Lines{});
        } else {
            EXPECT_FALSE(FileExists(installer));
            EXPECT_FALSE(FileExists(tool)) << "nothing there to start";
            const std::wstring reason = L"[T] Причина: файл на сервере не совпадает с конфигом";
            Lines expected = {L"[T]  ! Ошибка загрузки: " + std::wstring(kForgeInstallerName), reason,
                              L"[T]  ! Ошибка загрузки: Settingss.exe", reason};
            // A body that differs is asked for once more; a manifest entry that is no size or hash asks for nothing.
            if (row.manifest.find("xyz") == std::string::npos) {
                expected.insert(expected.begin() + 2, L"[T] Повтор загрузки (2): Settingss.exe");
                expected.insert(expected.begin(), L"[T] Повтор загрузки (2): " + std::wstring(kForgeInstallerName));
            }
            EXPECT_EQ(LogFrom(before), expected);
        }
        EXPECT_EQ(OuterHeight(), window->ActionsHeight());
    }
    HostRemove(L"dist/Settingss.exe");
    HostRemove(std::wstring(L"dist/") + kForgeInstallerName);
}

// The self-update installs only the program the manifest describes.
TEST(VerifiedSelfUpdate, OnlyTheDescribedProgramIsKept) {
    const std::string next = ReadFileBytes(ProgramFolderOfBuild() + L"\\QuillsyncNext.exe");
    ASSERT_FALSE(next.empty());
    std::string tampered = next;
    tampered[tampered.size() - 100] = static_cast<char>(tampered[tampered.size() - 100] ^ 0x01);
    HostPut(L"unit-verified/Update.exe", next);
    struct Row {
        const char* name;
        std::optional<sync::PublishedFile> described;
        std::string extra;  // lines added to [Update]
        UpdateOutcome outcome;
    };
    const Row rows[] = {
        {"the described program", Published(L"", next), "", UpdateOutcome::Ready},
        {"another program", Published(L"", tampered), "", UpdateOutcome::NotAsDescribed},
        {"no size or hash given", std::nullopt, "", UpdateOutcome::Ready},
        {"a size that is none", std::nullopt, "exebytes=12ab\r\n", UpdateOutcome::NotAsDescribed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sync::ManifestContent content;
        content.lastVersion = L"9.9.9.9";
        content.updateProgram = row.described;
        std::string manifest = sync::WriteManifest(content);
        manifest.insert(manifest.find("[modlist]"), row.extra);
        HostPut(L"unit-verified/Update", manifest);
        TempDir data, program;
        SetOnlineOverride(true);
        const UpdatePlan plan =
            PrepareUpdate(UpdateSetup{HostUrl() + L"/unit-verified", data.Path(), L"1.2.6.2", program / L"Quillsync.exe"});
        SetOnlineOverride(std::nullopt);
        EXPECT_EQ(plan.outcome, row.outcome);
        // The swap puts it beside the program; until then it waits in the data folder.
        EXPECT_TRUE(FilesIn(program.Path()).empty()) << "nothing beside the program";
        if (row.outcome == UpdateOutcome::Ready) {
            EXPECT_EQ(plan.expected.bytes, row.described ? std::optional<std::uint64_t>(next.size()) : std::nullopt);
            EXPECT_TRUE(ReadFileBytes(plan.downloaded) == next);
        } else {
            EXPECT_EQ(FilesIn(data.Path()), std::vector<std::wstring>{L"Update.ini"}) << "nothing left in the data folder";
        }
    }
    HostRemove(L"unit-verified/Update");
    HostRemove(L"unit-verified/Update.exe");
}

}  // namespace
