// A program with a publisher key runs nothing a host swapped: the extra settings tool and the mods
// are taken only when they are the files the signed manifest pins by size and SHA-256.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "game/program_start.h"
#include "signing_support.h"
#include "sync/manifest_acceptance.h"
#include "sync_fixture.h"
#include "util/handles.h"
#include "util/text.h"

using namespace qs;
using namespace qs::test;

namespace {

std::string Hex(const std::string& bytes) {
    const crypto::Digest hash = crypto::Sha256Of(bytes).value();
    return text::HexOf(hash.data(), hash.size());
}

class SignedSyncTest : public SyncWindowTest {
protected:
    void SetUp() override {
        SyncWindowTest::SetUp();
        sync::InstallPublisherKeys(QS_TEST_ENV_PUBLISHER_KEY);
        DeleteFileW(SerialFile().c_str());
    }
    void TearDown() override {
        sync::InstallPublisherKeys("");  // the other tests run without keys
        DeleteFileW(SerialFile().c_str());
        PutManifest("");
        SyncWindowTest::TearDown();
    }
    std::wstring SerialFile() const { return window->DataFolder + L"\\" + sync::kAcceptedSerialFileName; }
    int serial = 0;

    // Publishes a manifest signed with the tests' key, a new release each time (a serial once
    // accepted stands for its bytes): one mod and the lines of the [Update] section.
    void PublishSigned(const std::string& mod, const std::string& updateLines) {
        ++serial;
        PutManifest(SignedManifest("[Update]\r\nserial=" + std::to_string(serial) + "\r\n" + updateLines + "[modlist]\r\nCount=1\r\nmod1=a.jar\r\nmod1size=3\r\n" +
                                       "mod1bytes=" + std::to_string(mod.size()) + "\r\nmod1sha256=" + Hex(mod) + "\r\n",
                                   {TestPublisherKey()}));
        window->OnCheckClick();
    }
};

// The operators' tool, and another valid program that a host serves in its place: the same probe
// (it records its start), the operators' copy with a few more bytes after its image.
TEST_F(SignedSyncTest, ASwappedSettingsToolIsNotStarted) {
    const std::string swapped = ReadFileBytes(Env(L"QS_HELPERS") + L"\\started_probe.exe");
    ASSERT_FALSE(swapped.empty());
    const std::string tool = swapped + std::string(16, '\0');
    const std::string mod = Body(3000);
    const std::wstring local = game->Path() + L"\\Settingss.exe";
    const std::string pinned = "setupsbytes=" + std::to_string(tool.size()) + "\r\nsetupssha256=" + Hex(tool) + "\r\n";

    struct Row {
        const char* name;
        std::string updateLines;
        std::string served;
    };
    const Row refused[] = {
        {"another program served", pinned, swapped},
        {"a signed manifest that does not pin the tool", "", tool},
    };
    for (const Row& row : refused) {
        SCOPED_TRACE(row.name);
        PublishSigned(mod, row.updateLines);
        HostPut(L"dist/Settingss.exe", row.served);
        window->OnSetupsItemClick();
        EXPECT_FALSE(FileExists(local)) << "nothing that could be started is left in the game folder";
        EXPECT_FALSE(FileExists(local + L".started"));
    }

    PublishSigned(mod, pinned);
    HostPut(L"dist/Settingss.exe", tool);
    window->OnSetupsItemClick();
    EXPECT_TRUE(PumpUntil([&] { return FileExists(local + L".started"); }, 20000)) << "the pinned tool starts";

    // While the shell starts it, the checked tool is held: another program cannot put its own in
    // its place, nor change or delete it.
    std::vector<std::wstring> opened;
    std::vector<std::string> swapsThatWorked;
    SetShellOpenForTest([&](const ShellOpen& open) {
        opened.push_back(open.file);
        WriteFileBytes(game->Path() + L"\\swap.exe", swapped);
        if (MoveFileExW((game->Path() + L"\\swap.exe").c_str(), local.c_str(), MOVEFILE_REPLACE_EXISTING))
            swapsThatWorked.push_back("moved over it");
        if (DeleteFileW(local.c_str())) swapsThatWorked.push_back("deleted");
        if (FileHandle(CreateFileW(local.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr)))
            swapsThatWorked.push_back("opened for writing");
    });
    window->OnSetupsItemClick();
    SetShellOpenForTest(nullptr);
    EXPECT_EQ(opened, std::vector<std::wstring>{local});
    EXPECT_TRUE(swapsThatWorked.empty()) << swapsThatWorked.front();
    EXPECT_EQ(ReadFileBytes(local), tool);
    HostRemove(L"dist/Settingss.exe");
}

// A mod that a host swapped for another whole archive of the same size is not stored.
TEST_F(SignedSyncTest, ASwappedModIsNotStored) {
    const std::string mod = Body(3000, 'a'), swapped = Body(3000, 'b');
    ASSERT_NE(mod, swapped);
    SetCheck(window->turboCheck, false);
    PublishSigned(mod, "");
    ASSERT_EQ(window->LastCheck->missing, std::vector<std::wstring>{L"a.jar"});
    PutMod(L"a.jar", swapped);
    window->OnSyncClick();
    EXPECT_FALSE(FileExists(Version() + L"a.jar"));

    PutMod(L"a.jar", mod);
    window->OnCheckClick();
    window->OnSyncClick();
    EXPECT_EQ(ReadFileBytes(Version() + L"a.jar"), mod) << "the pinned mod is stored";
    HostRemove(L"dist/mods3/a.jar");
}

}  // namespace
