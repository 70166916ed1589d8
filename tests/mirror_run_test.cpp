// Runs against a manifest that names mirrors: folders of the local host stand in for the other
// hosts. Files arrive exact from whichever host has them right, and the log says where from.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "sync/manifest_writer.h"
#include "net/host_pool.h"
#include "net/retry_policy.h"
#include "signing_support.h"
#include "sync/manifest_acceptance.h"
#include "sync_fixture.h"

using namespace qs;
using namespace qs::test;

namespace {

using Lines = std::vector<std::wstring>;

class MirrorRunTest : public SyncWindowTest {
protected:
    void TearDown() override {
        for (const wchar_t* folder : {L"dist/", L"m1/", L"m2/", L"mirror1/", L"mirror2/"}) {
            for (const wchar_t* name : {L"a.jar", L"b.jar", L"c.jar"}) HostRemove(std::wstring(folder) + L"mods3/" + name);
            if (std::wstring(folder) != L"dist/") HostRemove(std::wstring(folder) + L"Update");
        }
        PutManifest("[modlist]\r\nCount=0\r\n");
        // No other test's check may fall back to these mirrors.
        DeleteFileW(KnownMirrors().c_str());
        SyncWindowTest::TearDown();
    }
    std::wstring KnownMirrors() const { return ExtractFileDir(window->ManifestIni->Path()) + L"\\KnownMirrors.ini"; }
    static std::wstring Mirror(int n) { return HostUrl() + L"/m" + std::to_wstring(n); }
    static std::wstring Label(const std::wstring& url) { return net::HostLabelOf(url); }
    static std::wstring Own() { return Label(HostUrl() + L"/dist"); }
    // The manifest of the files, naming both mirrors.
    static std::string ManifestOf(const std::vector<std::pair<std::wstring, std::string>>& files,
                                  std::optional<std::uint64_t> serial = std::nullopt) {
        sync::ManifestContent content;
        content.serial = serial;
        for (const auto& [name, bytes] : files) content.mods.push_back({name, bytes.size(), *crypto::Sha256Of(bytes)});
        return sync::WriteManifest(content) + "[mirrors]\r\nCount=2\r\nurl1=" + Narrow(Mirror(1)) + "\r\nurl2=" +
               Narrow(Mirror(2)) + "\r\n";
    }
    // The manifest on the own host and both mirrors.
    static void Publish(const std::vector<std::pair<std::wstring, std::string>>& files) {
        const std::string manifest = ManifestOf(files);
        PutManifest(manifest);
        HostPut(L"m1/Update", manifest);
        HostPut(L"m2/Update", manifest);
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
    content.mods.push_back({L"a.jar", a.size(), *crypto::Sha256Of(a)});
    content.mods.push_back({L"b.jar", a.size(), *crypto::Sha256Of(a)});
    PutManifest(sync::WriteManifest(content));
    PutMod(L"a.jar", a);
    DeleteFileW((Version() + L"a.jar").c_str());
    DeleteFileW((Version() + L"b.jar").c_str());
    CheckAndRun(false);
    EXPECT_EQ(EntryLines(), (Lines{L"[T] Успешно: a.jar", L"[T]  ! Ошибка загрузки: b.jar",
                                   L"[T] Причина: сервер ответил HTTP 404"}));
}

// The own host does not give the manifest at the check: it comes from a mirror that the manifest
// accepted before named, is judged alike, and the run takes every file from the mirrors without
// asking the own host.
TEST_F(MirrorRunTest, WhenTheOwnHostIsDownTheManifestComesFromAMirror) {
    const std::string a = Body(50000, 'a'), b = Body(30000, 'b');
    const std::string manifest = ManifestOf({{L"a.jar", a}, {L"b.jar", b}});
    PutManifest(manifest);
    HostPut(L"m1/Update", manifest);
    HostPut(L"m2/Update", manifest);
    HostPut(L"m2/mods3/a.jar", a);
    HostPut(L"m2/mods3/b.jar", b);
    EnableWindow(window->actionsGroup, TRUE);
    window->OnCheckClick();
    EXPECT_EQ(CountLines(L"[T] Хостов ответило: 3 из 3."), 1u);
    ASSERT_TRUE(FileExists(KnownMirrors())) << "the accepted manifest's mirrors are remembered";

    PutManifest(manifest, "404");
    DeleteFileW((Version() + L"a.jar").c_str());
    DeleteFileW((Version() + L"b.jar").c_str());
    const size_t before = Log().size();
    CheckAndRun(false);
    const Lines check = LogFrom(before);
    EXPECT_NE(std::find(check.begin(), check.end(),
                        L"[T] Хост " + Own() + L" не отвечает, конфиг получен с зеркала " + Label(Mirror(1)) + L"."),
              check.end());
    EXPECT_NE(std::find(check.begin(), check.end(), L"[T] Хостов ответило: 2 из 3."), check.end());
    // m1 has no files: it is asked first for each and named; the own host is never asked.
    const std::wstring m1Lacks = L"; берём с другого хоста.";
    EXPECT_EQ(EntryLines(),
              (Lines{L"[T] Хост " + Label(Mirror(1)) + L": a.jar — сервер ответил HTTP 404" + m1Lacks,
                     L"[T] Успешно: a.jar (зеркало " + Label(Mirror(2)) + L")",
                     L"[T] Хост " + Label(Mirror(1)) + L": b.jar — сервер ответил HTTP 404" + m1Lacks,
                     L"[T] Успешно: b.jar (зеркало " + Label(Mirror(2)) + L")"}));
    EXPECT_TRUE(ReadFileBytes(Version() + L"a.jar") == a);
    EXPECT_TRUE(ReadFileBytes(Version() + L"b.jar") == b);
}

// A mirror whose manifest is older than the one accepted is named as behind, and no file is
// taken from it, though it has them.
TEST_F(MirrorRunTest, AMirrorThatIsBehindIsNamedAndNotUsed) {
    const std::string a = Body(40000, 'a');
    PutManifest(ManifestOf({{L"a.jar", a}}, 5));
    HostPut(L"m1/Update", ManifestOf({{L"a.jar", a}}, 5));
    HostPut(L"m2/Update", ManifestOf({{L"a.jar", a}}, 4));
    HostPut(L"m2/mods3/a.jar", a);
    DeleteFileW((Version() + L"a.jar").c_str());
    const size_t before = Log().size();
    CheckAndRun(false);
    const Lines check = LogFrom(before);
    EXPECT_NE(std::find(check.begin(), check.end(),
                        L"[T] Зеркало " + Label(Mirror(2)) + L" отстаёт (выпуск 4, принят 5): файлы с него не берутся."),
              check.end());
    EXPECT_NE(std::find(check.begin(), check.end(), L"[T] Хостов ответило: 3 из 3."), check.end());
    EXPECT_EQ(EntryLines(),
              (Lines{L"[T] Хост " + Own() + L": a.jar — сервер ответил HTTP 404; берём с другого хоста.",
                     L"[T]  ! Ошибка загрузки: a.jar (хосты: " + Own() + L", " + Label(Mirror(1)) + L")",
                     L"[T] Причина: сервер ответил HTTP 404"}));
    EXPECT_FALSE(FileExists(Version() + L"a.jar"));
}

// Two instances of nginx as the mirrors (started beside the local host on its next two ports,
// serving its folders mirror1 and mirror2): the own host has no mod, the second nginx serves one
// of them with other bytes, and every file arrives exact, in both modes.
TEST_F(MirrorRunTest, TwoNginxMirrorsServeWhatTheOwnHostLacks) {
    const std::wstring host = HostUrl();
    const int port = std::stoi(host.substr(host.rfind(L':') + 1));
    const std::wstring n1 = L"http://127.0.0.1:" + std::to_wstring(port + 1),
                       n2 = L"http://127.0.0.1:" + std::to_wstring(port + 2);
    const std::string a = Body(150000, 'a'), b = Body(60000, 'b'), c = Body(90000, 'c');
    sync::ManifestContent content;
    for (const auto& [name, bytes] : {std::pair<std::wstring, std::string>{L"a.jar", a}, {L"b.jar", b}, {L"c.jar", c}})
        content.mods.push_back({name, bytes.size(), *crypto::Sha256Of(bytes)});
    const std::string manifest = sync::WriteManifest(content) + "[mirrors]\r\nCount=2\r\nurl1=" + Narrow(n1) +
                                 "\r\nurl2=" + Narrow(n2) + "\r\n";
    PutManifest(manifest);
    for (const wchar_t* mirror : {L"mirror1/", L"mirror2/"}) {
        HostPut(std::wstring(mirror) + L"Update", manifest);
        HostPut(std::wstring(mirror) + L"mods3/a.jar", a);
        HostPut(std::wstring(mirror) + L"mods3/b.jar", b);
        HostPut(std::wstring(mirror) + L"mods3/c.jar", c);
    }
    HostPut(L"mirror2/mods3/b.jar", Body(60000, 'x'));
    for (bool turbo : {false, true}) {
        SCOPED_TRACE(turbo ? "turbo" : "sequential");
        for (const wchar_t* name : {L"a.jar", L"b.jar", L"c.jar"}) DeleteFileW((Version() + name).c_str());
        const size_t before = Log().size();
        CheckAndRun(turbo);
        const Lines check = LogFrom(before);
        ASSERT_NE(std::find(check.begin(), check.end(), L"[T] Хостов ответило: 3 из 3."), check.end())
            << "both nginx instances answer";
        EXPECT_TRUE(ReadFileBytes(Version() + L"a.jar") == a);
        EXPECT_TRUE(ReadFileBytes(Version() + L"b.jar") == b);
        EXPECT_TRUE(ReadFileBytes(Version() + L"c.jar") == c);
        EXPECT_EQ(FilesIn(Version()).size(), 3u) << "no temporary stays";
        const Lines entries = EntryLines();
        EXPECT_EQ(std::count(entries.begin(), entries.end(), L"[T] Успешно: b.jar (зеркало " + Label(n1) + L")"), 1)
            << "b.jar only from the first nginx";
        if (!turbo) {  // the second, not measured yet, is asked for b.jar before the first
            EXPECT_NE(std::find(entries.begin(), entries.end(),
                                L"[T] Хост " + Label(n2) +
                                    L": b.jar — файл на сервере не совпадает с конфигом; берём с другого хоста."),
                      entries.end());
        }
    }
}

// Under keys, as a program built with the operators' key: the mirrors' manifests are judged by
// signature and serial. One that is older is named as behind; an unsigned one is not accepted;
// with the own host down the signed manifest comes from a mirror and the run completes from it,
// never asking the mirror that is behind.
class SignedMirrorRunTest : public MirrorRunTest {
protected:
    void SetUp() override {
        MirrorRunTest::SetUp();
        sync::InstallPublisherKeys(QS_TEST_ENV_PUBLISHER_KEY);
        DeleteFileW(SerialFile().c_str());
    }
    void TearDown() override {
        sync::InstallPublisherKeys("");  // the other tests run without keys
        DeleteFileW(SerialFile().c_str());
        MirrorRunTest::TearDown();
    }
    std::wstring SerialFile() const { return window->DataFolder + L"\\" + sync::kAcceptedSerialFileName; }
    static std::string Signed(const std::string& content) { return SignedManifest(content, {TestPublisherKey()}); }
    static bool Requested(const std::wstring& path) {
        const std::string log = ReadFileBytes(HostRoot() + L"\\_requests.log");
        return log.find(std::string(path.begin(), path.end())) != std::string::npos;
    }
};

TEST_F(SignedMirrorRunTest, MirrorsAreJudgedBySignatureAndSerial) {
    const std::string a = Body(70000, 'a');
    const std::string current = Signed(ManifestOf({{L"a.jar", a}}, 2));
    PutManifest(current);
    HostPut(L"m1/Update", current);
    HostPut(L"m2/Update", Signed(ManifestOf({{L"a.jar", a}}, 1)));
    HostPut(L"m1/mods3/a.jar", a);
    HostPut(L"m2/mods3/a.jar", a);
    EnableWindow(window->actionsGroup, TRUE);
    size_t before = Log().size();
    window->OnCheckClick();
    Lines check = LogFrom(before);
    EXPECT_NE(std::find(check.begin(), check.end(),
                        L"[T] Зеркало " + Label(Mirror(2)) + L" отстаёт (выпуск 1, принят 2): файлы с него не берутся."),
              check.end());
    EXPECT_NE(std::find(check.begin(), check.end(), L"[T] Хостов ответило: 3 из 3."), check.end());

    // An unsigned manifest on a mirror is not accepted, whatever its serial.
    HostPut(L"m2/Update", ManifestOf({{L"a.jar", a}}, 9));
    before = Log().size();
    window->OnCheckClick();
    check = LogFrom(before);
    EXPECT_NE(std::find(check.begin(), check.end(),
                        L"[T] Зеркало " + Label(Mirror(2)) + L": конфиг не принят, файлы с него не берутся."),
              check.end());

    // The own host is down: the signed manifest comes from the first mirror, the second (behind
    // again) is asked for no file, and the run completes.
    PutManifest(current, "404");
    HostPut(L"m2/Update", Signed(ManifestOf({{L"a.jar", a}}, 1)));
    DeleteFileW((Version() + L"a.jar").c_str());
    WriteFileBytes(HostRoot() + L"\\_requests.log", "");
    before = Log().size();
    CheckAndRun(false);
    check = LogFrom(before);
    EXPECT_NE(std::find(check.begin(), check.end(),
                        L"[T] Хост " + Own() + L" не отвечает, конфиг получен с зеркала " + Label(Mirror(1)) + L"."),
              check.end());
    EXPECT_NE(std::find(check.begin(), check.end(), L"[T] Хостов ответило: 2 из 3."), check.end());
    EXPECT_EQ(EntryLines(), Lines{L"[T] Успешно: a.jar (зеркало " + Label(Mirror(1)) + L")"});
    EXPECT_TRUE(ReadFileBytes(Version() + L"a.jar") == a);
    EXPECT_FALSE(Requested(L"/m2/mods3/")) << "nothing is asked of the mirror that is behind";
    EXPECT_FALSE(Requested(L"/dist/mods3/")) << "nor of the own host that did not answer";
}

// The single-host download as the hosts of a run use it: with a budget of one attempt it ends at
// the first failure that counts, without waiting and without asking again past caches, so that
// the next host is asked at once; a Retry-After is handed back and pauses that host.
TEST(HostAttempt, ABudgetOfOneEndsAtTheFirstFailureThatCounts) {
    TempDir folder;
    const std::string meant = ZipOfSize(3000);
    struct Row {
        const char* what;
        std::string served;
        std::string fault;
        int budget;
        int attempts;
        DownloadFailure failure;
        bool retryAfter;
    };
    const Row rows[] = {
        {"an error status, every attempt", meant, "500", 0, net::kMaxAttempts, DownloadFailure::HttpStatus, false},
        {"an error status, one attempt", meant, "500", 1, 1, DownloadFailure::HttpStatus, false},
        {"another body, asked again past caches", ZipOfSize(3000, 'x'), "", 0, 2, DownloadFailure::NotAsExpected, false},
        {"another body, one attempt", ZipOfSize(3000, 'x'), "", 1, 1, DownloadFailure::NotAsExpected, false},
        {"a pause asked for", meant, "503 retryafter 50", 1, 1, DownloadFailure::HttpStatus, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        net::HostPauses::ClearForTest();
        HostPut(L"budget/a.jar", row.served, row.fault);
        DownloadOptions options;
        options.attemptBudget = row.budget;
        options.expected.bytes = meant.size();
        options.expected.sha256 = crypto::Sha256Of(meant);
        const std::wstring target = folder.Path() + L"\\a.jar";
        const DownloadResult r = Download(HostUrl() + L"/budget/a.jar", target, options);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.attempts, row.attempts);
        EXPECT_EQ(r.failure, row.failure);
        EXPECT_EQ(r.retryAfterMs.has_value(), row.retryAfter);
        if (row.retryAfter) {
            EXPECT_GT(*r.retryAfterMs, 0u);
            EXPECT_GT(net::HostPauses::PausedUntil(L"127.0.0.1"), 0u) << "the host is paused for the next request to it";
        }
        EXPECT_TRUE(FilesIn(folder.Path()).empty()) << "nothing stays";
    }
    net::HostPauses::ClearForTest();
    HostRemove(L"budget/a.jar");
}

}  // namespace
