// The built program against a host that holds its transfers (a body that trickles one byte every
// 15 s, one that stops half-way): whatever a transfer does, a close ends the process, nothing
// half-stored is left, and the next start shows one window of one process.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "net/temp_files.h"
#include "test_support.h"
#include "util/files.h"
#include "util/strings.h"

using namespace qs;
using namespace qs::test;

namespace {

const wchar_t kCheckCaption[] = L"Проверить совместимость";
const wchar_t kSyncCaption[] = L"Запуск синхронизации";
const char kCurrentManifest[] = "[Update]\r\nlastversion=1.2.6.2\r\n";

struct FindChild {
    std::wstring caption, cls;
    HWND found = nullptr;
};

HWND ChildOf(HWND top, const std::wstring& caption, const std::wstring& cls) {
    FindChild search{caption, cls};
    EnumChildWindows(
        top,
        [](HWND child, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<FindChild*>(p);
            wchar_t name[64] = {};
            GetClassNameW(child, name, 64);
            wchar_t text[256] = {};
            GetWindowTextW(child, text, 256);
            if (lstrcmpiW(name, s->cls.c_str()) == 0 && (s->caption.empty() || s->caption == text)) {
                s->found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring LogOf(HWND main) {
    HWND view = ChildOf(main, L"", L"QsLogView");
    if (!view) return L"";
    std::wstring text(static_cast<size_t>(SendMessageW(view, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
    text.resize(static_cast<size_t>(SendMessageW(view, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

int MainWindowCount() {
    int n = 0;
    for (HWND w = FindWindowExW(nullptr, nullptr, L"TOrvandel", nullptr); w; w = FindWindowExW(nullptr, w, L"TOrvandel", nullptr))
        ++n;
    return n;
}

// How the program is busy when it is asked to close.
enum class Busy { SequentialRun, TurboRun, Check };

struct Case {
    const char* name;
    Busy busy;
    std::vector<std::pair<std::wstring, std::string>> mods;  // name, fault
    std::string manifestFaultForTheCheck;
    const wchar_t* heldPath;  // the host path whose transfer is under way when the close comes
};

class ClosingEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PumpUntil([] { return FindWindowW(L"TOrvandel", nullptr) == nullptr; }, 15000));
        ForceDirectories(game.Path() + L"\\versions\\1.12.2");
        ForceDirectories(game.Path() + L"\\assets");
        ClearHostLog();
    }
    void TearDown() override { HostPut(L"dist/Update", kCurrentManifest); }

    void WriteSettings(bool turbo) {
        ForceDirectories(data / L"Tamberwick\\Quillsync");
        WriteFileBytes(data / L"Tamberwick\\Quillsync\\Settings.ini",
                       "[Settings]\r\nGameFolder=" + WideToAnsi(game.Path()) + "\r\nTurbo=" + (turbo ? "1" : "0") +
                           "\r\nExtraOptions=0\r\n");
    }
    void Publish(const Case& c) {
        std::string ini = std::string(kCurrentManifest) + "[modlist]\r\nCount=" + std::to_string(c.mods.size()) + "\r\n";
        for (size_t i = 0; i < c.mods.size(); ++i) {
            ini += "mod" + std::to_string(i + 1) + "=" + WideToUtf8(c.mods[i].first) + "\r\n";
            HostPut(L"dist/mods3/" + c.mods[i].first, ZipOfSize(200000, static_cast<char>('k' + i)), c.mods[i].second);
        }
        HostPut(L"dist/Update", ini + "[dellist]\r\nCount=0\r\n");
    }
    // Presses a button of the main window once it can be used.
    static bool Press(HWND main, const wchar_t* caption) {
        HWND button = ChildOf(main, caption, L"Button");
        if (!button) return false;
        if (!PumpUntil([&] { return IsWindowEnabled(button) && IsWindowEnabled(GetParent(button)) && IsWindowVisible(button); },
                       30000))
            return false;
        PostMessageW(button, BM_CLICK, 0, 0);
        return true;
    }
    bool Asked(const wchar_t* path) const { return !HostRequests(WideToUtf8(path)).empty(); }
    std::vector<std::wstring> VersionFiles() const { return FilesIn(game.Path() + L"\\mods\\1.12.2"); }

    void CloseWhileBusy(const Case& c);

    TempDir data, game;
};

void ClosingEndToEnd::CloseWhileBusy(const Case& c) {
    WriteSettings(c.busy == Busy::TurboRun);
    Publish(c);
    StartedProgram program(Env(L"QS_PROGRAM"), L"", {{L"APPDATA", data.Path()}});
    ASSERT_TRUE(program.Started());
    HWND main = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (main = program.FindWindowOfClass(L"TOrvandel")) != nullptr; }, 30000));

    if (c.busy == Busy::Check) {
        // The manifest served at the start was whole; the check's own fetch is held.
        HostPut(L"dist/Update", kCurrentManifest, c.manifestFaultForTheCheck);
        ClearHostLog();
        ASSERT_TRUE(Press(main, kCheckCaption));
    } else {
        ASSERT_TRUE(Press(main, kCheckCaption));
        ASSERT_TRUE(PumpUntil([&] { return LogOf(main).find(L"Можно удалить файлов") != std::wstring::npos; }, 30000))
            << WideToUtf8(LogOf(main));
        ClearHostLog();
        ASSERT_TRUE(Press(main, kSyncCaption));
    }
    ASSERT_TRUE(PumpUntil([&] { return Asked(c.heldPath); }, 30000)) << "the held transfer never started";
    PumpFor(1500);  // it is well under way
    if (c.busy == Busy::Check) {
        // The window answers meanwhile: it takes a message (a repaint among them) at once.
        DWORD_PTR answer = 0;
        EXPECT_NE(SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &answer), 0) << "the window hangs";
        EXPECT_FALSE(IsWindowEnabled(ChildOf(main, kCheckCaption, L"Button")) &&
                     IsWindowEnabled(GetParent(ChildOf(main, kCheckCaption, L"Button"))))
            << "nothing else can be started meanwhile";
        // Its own close, as the title bar's button or Alt+F4 asks.
        PostMessageW(main, WM_CLOSE, 0, 0);
    } else {
        // A run disables the window: the taskbar entry's "Close window".
        PostMessageW(program.ApplicationWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    // The trickle alone would run for hours: ending at all is the point; the bound is generous.
    EXPECT_EQ(program.WaitForExit(60000), 0u) << "the process outlived its window";

    // Nothing half-stored: no mod under its name, no temporary left behind.
    for (const auto& name : VersionFiles()) {
        EXPECT_FALSE(net::IsTransferTempName(name)) << "leftover " << WideToUtf8(name);
        for (const auto& mod : c.mods)
            if (!mod.second.empty()) EXPECT_NE(name, mod.first) << "a held mod was stored";
    }

    // A later start (against a host that answers again) shows one window of one process.
    HostPut(L"dist/Update", kCurrentManifest);
    StartedProgram next(Env(L"QS_PROGRAM"), L"", {{L"APPDATA", data.Path()}});
    ASSERT_TRUE(next.Started());
    HWND nextMain = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (nextMain = next.FindWindowOfClass(L"TOrvandel")) != nullptr; }, 30000));
    PumpFor(500);
    EXPECT_EQ(MainWindowCount(), 1);
    PostMessageW(nextMain, WM_CLOSE, 0, 0);
    EXPECT_EQ(next.WaitForExit(30000), 0u);
}

}  // namespace

TEST_F(ClosingEndToEnd, ASequentialRunOnATrickle) {
    CloseWhileBusy({"sequential run, trickling mod", Busy::SequentialRun,
                    {{L"first.jar", ""}, {L"trickle.jar", "trickle 15000"}}, "", L"/mods3/trickle.jar"});
}

TEST_F(ClosingEndToEnd, ASequentialRunOnABodyThatStopsHalfWay) {
    CloseWhileBusy({"sequential run, stalled mod", Busy::SequentialRun, {{L"stall.jar", "stall"}}, "", L"/mods3/stall.jar"});
}

TEST_F(ClosingEndToEnd, ATurboRunOnThreeTrickles) {
    CloseWhileBusy({"turbo run, three trickling mods",
                    Busy::TurboRun,
                    {{L"t1.jar", "trickle 15000"}, {L"t2.jar", "trickle 15000"}, {L"t3.jar", "trickle 15000"}, {L"ok.jar", ""}},
                    "",
                    L"/mods3/t1.jar"});
}

TEST_F(ClosingEndToEnd, TheCheckOnATrickledManifest) {
    CloseWhileBusy({"check, trickling manifest", Busy::Check, {{L"a.jar", ""}}, "trickle 15000", L"/dist/Update"});
}
