// Runs against a manifest that names mirrors: folders of the local host stand in for the other
// hosts. Files arrive exact from whichever host has them right, and the log says where from.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sync/manifest_writer.h"
#include "net/host_pool.h"
#include "sync_fixture.h"

using namespace qs;
using namespace qs::test;

namespace {

using Lines = std::vector<std::wstring>;

class MirrorRunTest : public SyncWindowTest {
protected:
    void TearDown() override {
        for (const wchar_t* folder : {L"dist/mods3/", L"m1/mods3/", L"m2/mods3/"})
            for (const wchar_t* name : {L"a.jar", L"b.jar", L"c.jar"}) HostRemove(std::wstring(folder) + name);
        SyncWindowTest::TearDown();
    }
    static std::wstring Mirror(int n) { return HostUrl() + L"/m" + std::to_wstring(n); }
    static std::wstring Label(const std::wstring& url) { return net::HostLabelOf(url); }
    static std::wstring Own() { return Label(HostUrl() + L"/dist"); }
    // The manifest of the files, with both mirrors.
    static void Publish(const std::vector<std::pair<std::wstring, std::string>>& files) {
        sync::ManifestContent content;
        for (const auto& [name, bytes] : files) content.mods.push_back({name, bytes.size(), crypto::Sha256Of(bytes)});
        PutManifest(sync::WriteManifest(content) + "[mirrors]\r\nCount=2\r\nurl1=" + Narrow(Mirror(1)) +
                    "\r\nurl2=" + Narrow(Mirror(2)) + "\r\n");
    }
    static std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
    void CheckAndRun(bool turbo) {
        EnableWindow(window->actionsGroup, TRUE);
        window->OnCheckClick();
        SetCheck(window->turboCheck, turbo);
        runStart = Log().size();
        const size_t reports = CountLines(L"======Завершение загрузки=======");
        window->OnSyncClick();
        ASSERT_TRUE(PumpUntil([&] { return CountLines(L"======Завершение загрузки=======") > reports; }, 60000));
    }
    Lines EntryLines() const {
        const Lines lines = LogFrom(runStart);
        auto head = std::find(lines.begin(), lines.end(), L"============Загрузка============");
        auto end = std::find(lines.begin(), lines.end(), L"======Завершение загрузки=======");
        return head == lines.end() ? Lines{} : Lines(head + 1, end);
    }
    size_t runStart = 0;
};

// The own host answers 404 for every mod, the first mirror has them all: every file exact, each
// success line naming the mirror, in both modes.
TEST_F(MirrorRunTest, FilesTheOwnHostLacksComeFromAMirror) {
    const std::string a = Body(90000, 'a'), b = Body(40000, 'b'), c = Body(70000, 'c');
    Publish({{L"a.jar", a}, {L"b.jar", b}, {L"c.jar", c}});
    HostPut(L"m1/mods3/a.jar", a);
    HostPut(L"m1/mods3/b.jar", b);
    HostPut(L"m1/mods3/c.jar", c);
    for (bool turbo : {false, true}) {
        SCOPED_TRACE(turbo ? "turbo" : "sequential");
        for (const wchar_t* name : {L"a.jar", L"b.jar", L"c.jar"}) DeleteFileW((Version() + name).c_str());
        CheckAndRun(turbo);
        Lines successes;
        for (const std::wstring& line : EntryLines())
            if (line.rfind(L"[T] Успешно: ", 0) == 0) successes.push_back(line);
        std::sort(successes.begin(), successes.end());
        const std::wstring note = L" (зеркало " + Label(Mirror(1)) + L")";
        EXPECT_EQ(successes, (Lines{L"[T] Успешно: a.jar" + note, L"[T] Успешно: b.jar" + note,
                                    L"[T] Успешно: c.jar" + note}));
        EXPECT_TRUE(ReadFileBytes(Version() + L"a.jar") == a);
        EXPECT_TRUE(ReadFileBytes(Version() + L"b.jar") == b);
        EXPECT_TRUE(ReadFileBytes(Version() + L"c.jar") == c);
        EXPECT_EQ(FilesIn(Version()).size(), 3u) << "no temporary stays";
    }
}

// One mirror serves another body for a mod: it is named, nothing of it is stored, and the mod
// arrives exact from the other mirror. A mod no host has right fails with every host named.
TEST_F(MirrorRunTest, AWrongBodyFromAMirrorIsNamedAndNeverStored) {
    const std::string b = Body(60000, 'b'), c = Body(30000, 'c');
    Publish({{L"b.jar", b}});
    HostPut(L"m1/mods3/b.jar", Body(60000, 'x'));
    HostPut(L"m2/mods3/b.jar", b);
    DeleteFileW((Version() + L"b.jar").c_str());
    CheckAndRun(false);
    EXPECT_EQ(EntryLines(),
              (Lines{L"[T] Хост " + Own() + L": b.jar — сервер ответил HTTP 404; берём с другого хоста.",
                     L"[T] Хост " + Label(Mirror(1)) + L": b.jar — файл на сервере не совпадает с конфигом; берём с другого хоста.",
                     L"[T] Успешно: b.jar (зеркало " + Label(Mirror(2)) + L")"}));
    EXPECT_TRUE(ReadFileBytes(Version() + L"b.jar") == b);
    EXPECT_EQ(FilesIn(Version()), Lines{L"b.jar"}) << "no temporary stays";

    Publish({{L"c.jar", c}});
    HostPut(L"m1/mods3/c.jar", Body(30000, 'y'));
    CheckAndRun(false);
    EXPECT_EQ(EntryLines(),
              (Lines{L"[T] Хост " + Own() + L": c.jar — сервер ответил HTTP 404; берём с другого хоста.",
                     L"[T] Хост " + Label(Mirror(1)) + L": c.jar — файл на сервере не совпадает с конфигом; берём с другого хоста.",
                     L"[T]  ! Ошибка загрузки: c.jar (хосты: " + Own() + L", " + Label(Mirror(1)) + L", " +
                         Label(Mirror(2)) + L")",
                     L"[T] Причина: сервер ответил HTTP 404"}));
    EXPECT_EQ(FilesIn(Version()), Lines{L"b.jar"}) << "nothing of c.jar stored";
}

// A manifest without mirrors runs as it always did: one host, no notes on the lines.
TEST_F(MirrorRunTest, WithoutMirrorsTheLinesStayAsTheyWere) {
    const std::string a = Body(20000, 'a');
    sync::ManifestContent content;
    content.mods.push_back({L"a.jar", a.size(), crypto::Sha256Of(a)});
    content.mods.push_back({L"b.jar", a.size(), crypto::Sha256Of(a)});
    PutManifest(sync::WriteManifest(content));
    PutMod(L"a.jar", a);
    DeleteFileW((Version() + L"a.jar").c_str());
    DeleteFileW((Version() + L"b.jar").c_str());
    CheckAndRun(false);
    EXPECT_EQ(EntryLines(), (Lines{L"[T] Успешно: a.jar", L"[T]  ! Ошибка загрузки: b.jar",
                                   L"[T] Причина: сервер ответил HTTP 404"}));
}

}  // namespace
