#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "skin/controls.h"
#include "ui/forge_install.h"
#include "util/files.h"
#include "util/strings.h"
#include "game_test_support.h"
#include "window_fixture.h"

using namespace qs;
using namespace qs::test;

namespace {

const std::wstring kInstallerPath = std::wstring(L"dist/") + kForgeInstallerName;

// The main window in its actions layout with a game folder; "Forge Install" released with a
// mouse button as the title bar's item does it.
class ForgeInstallTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        CreateWindows(false);
        window->GameFolder = game.Path();
        RECT r = Outer();
        window->SetBounds(r.left, r.top, OuterWidth(), window->ActionsHeight());
    }
    void TearDown() override {
        SetForgeShellOpenForTest(nullptr);
        SetForgeBaseUrlForTest(L"");
        HostRemove(kInstallerPath);
        MainWindowTest::TearDown();
    }
    // Records the shell's open instead of running it, with the window's state at that moment.
    void RecordShellOpens() {
        SetForgeShellOpenForTest([this](const ForgeShellOpen& open) {
            opens.push_back(open);
            heightAtOpen = OuterHeight();
            bar1VisibleAtOpen = HasStyle(window->ProgressBar(1), WS_VISIBLE);
            RECT bar = skin::ChildRect(window->ProgressBar(1)), client;
            GetClientRect(window->Client(), &client);
            bar1WidthAtOpen = bar.right - bar.left;
            clientWidthAtOpen = client.right;
        });
    }
    void Release(UINT message) { SendMessageW(window->TitleItem(1), message, 0, MAKELPARAM(4, 4)); }
    std::wstring Installer() const { return game / kForgeInstallerName; }
    // Back in the actions layout, with no progress bar, and nothing written to the log.
    void ExpectActionsLayoutAndNoLogLine() {
        ExpectActionsLayout();
        EXPECT_EQ(WindowTextOf(window->statusLogView), L"");
    }
    void ExpectActionsLayout() {
        EXPECT_EQ(OuterHeight(), window->ActionsHeight());
        for (int n = 1; n <= 5; ++n) EXPECT_FALSE(HasStyle(window->ProgressBar(n), WS_VISIBLE)) << n;
    }
    // The log's lines without their time stamps.
    std::vector<std::wstring> UntimedLog() const {
        std::vector<std::wstring> lines;
        for (const auto& line : window->Log().Lines()) {
            const size_t close = line.find(L"] ");
            lines.push_back(line.size() > 1 && line[0] == L'[' && close != std::wstring::npos ? line.substr(close + 2) : line);
        }
        return lines;
    }

    TempDir game;
    std::vector<ForgeShellOpen> opens;
    int heightAtOpen = 0;
    bool bar1VisibleAtOpen = false;
    int bar1WidthAtOpen = 0;
    int clientWidthAtOpen = 0;
};

}  // namespace

TEST_F(ForgeInstallTest, AnyMouseButtonFetchesTheInstallerAnewAndOpensIt) {
    // The published installer is a stand-in that records where it was started from.
    const std::string published = ReadFileBytes(Env(L"QS_HELPERS") + L"\\started_probe.exe");
    ASSERT_FALSE(published.empty());
    HostPut(kInstallerPath, published);
    struct Row {
        const char* name;
        UINT message;
    };
    const Row rows[] = {{"left", WM_LBUTTONUP}, {"right", WM_RBUTTONUP}, {"middle", WM_MBUTTONUP}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::wstring marker = Installer() + L".started";
        DeleteFileW(marker.c_str());
        WriteFileBytes(Installer(), "an installer fetched earlier");

        Release(row.message);

        EXPECT_EQ(ReadFileBytes(Installer()), published);
        ExpectActionsLayoutAndNoLogLine();
        ASSERT_TRUE(PumpUntil([&] { return FileExists(marker); }, 20000)) << "the installer was not started";
        const std::wstring lines = Utf8ToWide(ReadFileBytes(marker));
        EXPECT_TRUE(AsciiEqualNoCase(lines.substr(0, lines.find(L'\n')), Installer())) << lines;
        // Its working folder is the game folder.
        EXPECT_NE(lines.find(L"\n" + game.Path() + L"\n"), std::wstring::npos) << lines;
    }
}

TEST_F(ForgeInstallTest, UnreachableHostStillOpensAndShrinksBack) {
    SetForgeBaseUrlForTest(L"http://127.0.0.1:1/dist");  // nothing listens there
    RecordShellOpens();

    Release(WM_LBUTTONUP);
    // A refused connection is tried again, each time with a line; then it gives up.
    std::vector<std::wstring> retries;
    for (int attempt = 2; attempt <= 4; ++attempt)
        retries.push_back(L"Повтор загрузки (" + std::to_wstring(attempt) + L"): " + kForgeInstallerName);
    EXPECT_EQ(UntimedLog(), retries);

    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].owner, Application::Instance().Window());
    EXPECT_EQ(opens[0].verb, L"open");
    EXPECT_EQ(opens[0].file, Installer());
    EXPECT_EQ(opens[0].folder, game.Path() + L"\\");
    EXPECT_EQ(opens[0].show, SW_SHOWNORMAL);
    // The window had grown to show one progress bar across it.
    EXPECT_EQ(heightAtOpen, window->ProgressHeight());
    EXPECT_TRUE(bar1VisibleAtOpen);
    EXPECT_EQ(bar1WidthAtOpen, clientWidthAtOpen - 16);
    EXPECT_FALSE(FileExists(Installer()));
    ExpectActionsLayout();
}

namespace {

// A second release of the item, made from a timer once the first download has shown progress.
struct SecondActivation {
    HWND item = nullptr;
    HWND bar = nullptr;
    int total = 0;
    bool made = false;
    bool midDownload = false;
};
SecondActivation g_second;

void CALLBACK ReleaseAgain(HWND, UINT, UINT_PTR, DWORD) {
    if (g_second.made) return;
    const int position = static_cast<int>(SendMessageW(g_second.bar, PBM_GETPOS, 0, 0));
    if (position <= 0) return;
    g_second.made = true;
    g_second.midDownload = position < g_second.total;
    SendMessageW(g_second.item, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
}

}  // namespace

TEST_F(ForgeInstallTest, SecondActivationDuringTheDownloadIsRefused) {
    std::string published(2500000, '\0');
    for (size_t i = 0; i < published.size(); ++i) published[i] = static_cast<char>(i * 7 + i / 4096);
    published.replace(0, 2, "MZ");  // a program, as the installer is
    HostPut(kInstallerPath, published, "slow 20");
    RecordShellOpens();
    g_second = SecondActivation{window->TitleItem(1), window->ProgressBar(1), static_cast<int>(published.size())};
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, ReleaseAgain);

    Release(WM_LBUTTONUP);
    KillTimer(nullptr, timer);

    ASSERT_TRUE(g_second.made);
    EXPECT_TRUE(g_second.midDownload);
    EXPECT_EQ(opens.size(), 1u);
    EXPECT_EQ(ReadFileBytes(Installer()), published);
    ExpectActionsLayoutAndNoLogLine();

    // Once the first has ended, the item works again.
    HostPut(kInstallerPath, "MZ second");
    Release(WM_RBUTTONUP);
    EXPECT_EQ(opens.size(), 2u);
    EXPECT_EQ(ReadFileBytes(Installer()), "MZ second");
}

TEST_F(ForgeInstallTest, InstallButtonDoesNothing) {
    HostPut(kInstallerPath, "installer");
    RecordShellOpens();
    EnableWindow(window->forgeInstallButton, TRUE);
    const int height = OuterHeight();

    SendMessageW(window->forgeInstallButton, BM_CLICK, 0, 0);
    PumpFor(200);

    EXPECT_TRUE(opens.empty());
    EXPECT_FALSE(FileExists(Installer()));
    EXPECT_EQ(OuterHeight(), height);
    EXPECT_EQ(WindowTextOf(window->statusLogView), L"");
}

// A game folder that takes no file: the default error report tells why, nothing is opened, and
// the window goes back to its actions.
TEST_F(ForgeInstallTest, UnwritableGameFolderIsReportedAndTheProgramGoesOn) {
    HostPut(kInstallerPath, "MZ installer");
    RecordShellOpens();
    if (!SetImmutable(game.Path(), true)) GTEST_SKIP() << "a folder that takes no file cannot be arranged here";
    std::vector<SeenDialog> seen;
    {
        DialogAnswerer answerer;
        Release(WM_LBUTTONUP);
        PumpUntil([&] { return !answerer.Seen().empty(); }, 5000);
        seen = answerer.Seen();
    }
    SetImmutable(game.Path(), false);
    ASSERT_EQ(seen.size(), 1u);
    bool named = false;
    for (const auto& text : seen[0].texts) named = named || text.find(kForgeInstallerName) != std::wstring::npos;
    EXPECT_TRUE(named) << "the report names the file";
    EXPECT_TRUE(opens.empty());
    EXPECT_FALSE(FileExists(Installer()));
    ExpectActionsLayoutAndNoLogLine();
}
