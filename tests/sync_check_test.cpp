/*
 * Tests the compatibility check behind the main window's check button. Most cases follow one
 * pattern: lay out files in a fresh game folder, serve a manifest with PutManifest (optionally
 * with a fault), call OnCheckClick, and then inspect LastCheck's missing and deletable lists, the
 * log, the files on disk and which controls are enabled or focused. The cases share state through
 * the fixture: the window, its game TempDir, the served manifest, the manifest copy in DataFolder,
 * the accepted-serial file and the installed publisher keys. Tests that change one of these put it
 * back before they end. Two plain tests call CheckResult::BelongsTo and BuildCheckLists directly,
 * with no window.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "net/watchdog.h"
#include "signing_support.h"
#include "sync/manifest_acceptance.h"
#include "util/text.h"
#include "sync_fixture.h"

using namespace qs;
using namespace qs::test;

namespace {

using Lines = std::vector<std::wstring>;

// Adds to the window fixture the helpers these cases share: resetting the game folder, running a
// check and naming the manifest copy.
class CheckTest : public SyncWindowTest {
protected:
    // A new, empty game folder for the next case.
    void FreshGameFolder() {
        // Replacing the pointer releases the previous TempDir, so each case starts from an empty
        // folder rather than from the last case's files.
        game = std::make_unique<TempDir>();
        // The window is pointed at the new folder directly, with no validation, so any earlier
        // result is judged only by the check that follows.
        window->GameFolder = game->Path();
    }
    // Calls the click handler directly instead of sending BM_CLICK, so the check runs the same way
    // whatever the button's enabled state.
    void Check() { window->OnCheckClick(); }
    // The check keeps its copy of the downloaded manifest here. Later cases expect it replaced on
    // success and deleted on any failure or refusal.
    std::wstring ManifestCopy() const { return window->DataFolder + L"\\Update.ini"; }
};

// Builds the log line expected once for each manifest name the check refuses to touch.
std::wstring Unusable(const std::wstring& name) { return L"[T] Недопустимое имя файла в конфиге пропущено: " + name; }

// Each row is a whole scenario: manifest text, files and folders to create, the expected lists and
// report, and which paths must hold which content or be gone afterwards.
TEST_F(CheckTest, BuildsTheListsFromTheManifestAndTheFolders) {
    // A path expected after the check, with the path whose original content it must hold. A moved
    // file therefore still carries the text of its old path.
    struct Placed {
        std::wstring path;  // below the game folder
        std::wstring from;  // the file whose content must lie there (itself when empty)
    };
    // When a row's missing or deletable list is non-empty, the sync button must end up enabled and
    // focused.
    struct Row {
        const char* name;
        std::string manifest;
        std::vector<std::wstring> files;    // created below the game folder, content = their own path
        std::vector<std::wstring> folders;  // created below the game folder
        Lines missing, deletable;
        Lines report;  // the log after "Конфиг загружен."
        std::vector<Placed> present;
        std::vector<std::wstring> absent;
    };
    // Worked rows: "a name listed twice" has sizes 5+5+1 = 11 KB in total. Only x.jar is present,
    // so dup.jar is missing twice for 10 KB. In "an absent name", mod1size=abc counts as 0 and the
    // nameless mod2 brings 7 KB, so one empty name is missing for 7 KB. In "Count far beyond",
    // Count is INT_MAX with only two entries, and the shortfall is logged before the totals. In
    // the unusable-names row, ..\evil.jar is reported once despite appearing twice, and
    // sub\x.jar's 3 KB still counts toward the total.
    const Row rows[] = {
        {"empty lists", "[modlist]\r\nCount=0\r\n[dellist]\r\nCount=0\r\n", {}, {}, {}, {},
         Join({L"Всего модов на сервере: 0 шт. (0 Кб)"}, Summary(0, 0, 0)), {}, {}},
        {"a loose copy is moved in silently",
         "[modlist]\r\nCount=2\r\nmod1=loose.jar\r\nmod1size=10\r\nmod2=there.jar\r\nmod2size=20\r\n",
         {L"mods\\loose.jar", L"mods\\1.12.2\\there.jar"}, {}, {}, {},
         Join({L"Всего модов на сервере: 2 шт. (30 Кб)"}, Summary(0, 0, 0)),
         {{L"mods\\1.12.2\\loose.jar", L"mods\\loose.jar"}, {L"mods\\1.12.2\\there.jar", L""}}, {L"mods\\loose.jar"}},
        {"a loose copy beside the version copy stays", "[modlist]\r\nCount=1\r\nmod1=both.jar\r\n",
         {L"mods\\both.jar", L"mods\\1.12.2\\both.jar"}, {}, {}, {},
         Join({L"Всего модов на сервере: 1 шт. (0 Кб)"}, Summary(0, 0, 0)),
         {{L"mods\\both.jar", L""}, {L"mods\\1.12.2\\both.jar", L""}}, {}},
        {"a loose removable file is moved in and counted", "[modlist]\r\n[dellist]\r\nCount=1\r\nmod1=old.jar\r\n", {L"mods\\old.jar"},
         {}, {}, {L"old.jar"}, Join({L"Всего модов на сервере: 0 шт. (0 Кб)"}, Summary(0, 0, 1)),
         {{L"mods\\1.12.2\\old.jar", L"mods\\old.jar"}}, {L"mods\\old.jar"}},
        {"a name listed twice is missing twice",
         "[modlist]\r\nCount=3\r\nmod1=dup.jar\r\nmod1size=5\r\nmod2=dup.jar\r\nmod2size=5\r\nmod3=x.jar\r\nmod3size=1\r\n",
         {L"mods\\1.12.2\\x.jar"}, {}, {L"dup.jar", L"dup.jar"}, {},
         Join({L"Всего модов на сервере: 3 шт. (11 Кб)", L"* Отсутствует мод: dup.jar", L"* Отсутствует мод: dup.jar"},
              Summary(2, 10, 0)),
         {}, {}},
        {"files the manifest does not name are ignored",
         "[modlist]\r\nCount=1\r\nmod1=a.jar\r\n[dellist]\r\nCount=1\r\nmod1=notthere.jar\r\n",
         {L"mods\\1.12.2\\a.jar", L"mods\\1.12.2\\extra.jar", L"mods\\other.jar"}, {}, {}, {},
         Join({L"Всего модов на сервере: 1 шт. (0 Кб)"}, Summary(0, 0, 0)),
         {{L"mods\\other.jar", L""}, {L"mods\\1.12.2\\extra.jar", L""}}, {}},
        {"only removable files", "[modlist]\r\nCount=0\r\n[dellist]\r\nCount=2\r\nmod1=old1.jar\r\nmod2=gone.jar\r\n", {L"mods\\1.12.2\\old1.jar"}, {},
         {}, {L"old1.jar"}, Join({L"Всего модов на сервере: 0 шт. (0 Кб)"}, Summary(0, 0, 1)), {}, {}},
        {"an absent name reads as empty, a bad size as 0",
         "[modlist]\r\nCount=2\r\nmod1=a.jar\r\nmod1size=abc\r\nmod2size=7\r\n", {L"mods\\1.12.2\\a.jar"}, {}, {L""}, {},
         Join({L"Всего модов на сервере: 2 шт. (7 Кб)", L"* Отсутствует мод: "}, Summary(1, 7, 0)), {}, {}},
        {"Count that is no number", "[modlist]\r\nCount=abc\r\nmod1=a.jar\r\n[dellist]\r\nCount=x\r\nmod1=b.jar\r\n",
         {L"mods\\1.12.2\\b.jar"}, {}, {}, {}, Join({L"Всего модов на сервере: 0 шт. (0 Кб)"}, Summary(0, 0, 0)), {}, {}},
        {"names compare without regard to case",
         "[modlist]\r\nCount=1\r\nmod1=Foo.JAR\r\n[dellist]\r\nCount=1\r\nmod1=OLD.jar\r\n",
         {L"mods\\1.12.2\\foo.jar", L"mods\\old.JAR"}, {}, {}, {L"OLD.jar"},
         Join({L"Всего модов на сервере: 1 шт. (0 Кб)"}, Summary(0, 0, 1)), {{L"mods\\1.12.2\\OLD.jar", L"mods\\old.JAR"}},
         {}},
        {"unusable names are reported once and touch nothing",
         "[modlist]\r\nCount=5\r\nmod1=..\\evil.jar\r\nmod2=CON.jar\r\nmod3=ok.jar\r\nmod4=..\\evil.jar\r\nmod5=sub\\x.jar\r\n"
         "mod5size=3\r\n[dellist]\r\nCount=2\r\nmod1=..\\1.12.2\\keep.jar\r\nmod2=a:b.jar\r\n",
         {L"evil.jar", L"mods\\1.12.2\\keep.jar", L"mods\\sub\\x.jar"}, {}, {L"ok.jar"}, {},
         Join({L"Всего модов на сервере: 5 шт. (3 Кб)", Unusable(L"..\\evil.jar"), Unusable(L"CON.jar"),
               L"* Отсутствует мод: ok.jar", Unusable(L"sub\\x.jar"), Unusable(L"..\\1.12.2\\keep.jar"), Unusable(L"a:b.jar")},
              Summary(1, 0, 0)),
         {{L"evil.jar", L""}, {L"mods\\1.12.2\\keep.jar", L""}, {L"mods\\sub\\x.jar", L""}},
         {L"mods\\evil.jar", L"mods\\1.12.2\\sub"}},
        {"Count far beyond the entries",
         "[modlist]\r\nCount=2147483647\r\nmod1=a.jar\r\nmod2=b.jar\r\n[dellist]\r\nCount=2147483647\r\nmod1=c.jar\r\n", {},
         {}, {L"a.jar", L"b.jar"}, {},
         Join({L"[T] Список модов в конфиге короче заявленного (2147483647 шт.), проверено записей: 2.",
               L"[T] Список удаляемых файлов в конфиге короче заявленного (2147483647 шт.), проверено записей: 1.",
               L"Всего модов на сервере: 2 шт. (0 Кб)", L"* Отсутствует мод: a.jar", L"* Отсутствует мод: b.jar"},
              Summary(2, 0, 0)),
         {}, {}},
        {"a folder named like a file is no file",
         "[modlist]\r\nCount=1\r\nmod1=dir.jar\r\n[dellist]\r\nCount=1\r\nmod1=dir.jar\r\n", {}, {L"mods\\1.12.2\\dir.jar"},
         {L"dir.jar"}, {}, Join({L"Всего модов на сервере: 1 шт. (0 Кб)", L"* Отсутствует мод: dir.jar"}, Summary(1, 0, 0)),
         {}, {}},
        {"no mods folder yet", "[modlist]\r\nCount=1\r\nmod1=a.jar\r\nmod1size=4\r\n", {}, {}, {L"a.jar"}, {},
         Join({L"Всего модов на сервере: 1 шт. (4 Кб)", L"* Отсутствует мод: a.jar"}, Summary(1, 4, 0)), {}, {}},
    };
    // SCOPED_TRACE tags every failure with the row name, since all rows share one test body.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FreshGameFolder();
        // Each file's content is its own relative path in UTF-8, which lets the present-path
        // checks tell a moved file from one left in place.
        for (const auto& f : row.files) WriteFileBytes(game->Path() + L"\\" + f, WideToUtf8(f));
        for (const auto& d : row.folders) ForceDirectories(game->Path() + L"\\" + d);
        PutManifest(row.manifest);
        // Focus is moved away first, so the focus check at the end reflects only where the check
        // put it.
        window->ParkFocus();

        Check();

        // LastCheck is dereferenced below, so a missing result stops the row here instead of
        // crashing.
        ASSERT_TRUE(window->LastCheck.has_value());
        ASSERT_TRUE(window->LastCheck.has_value());
        EXPECT_EQ(window->LastCheck->missing, row.missing);
        EXPECT_EQ(window->LastCheck->deletable, row.deletable);
        EXPECT_EQ(CheckReport(), row.report);
        for (const auto& p : row.present) {
            // An empty from means the file must be untouched, so its content must still equal its
            // own path.
            const std::wstring& origin = p.from.empty() ? p.path : p.from;
            EXPECT_EQ(ReadFileBytes(game->Path() + L"\\" + p.path), WideToUtf8(origin)) << WideToUtf8(p.path);
        }
        // INVALID_FILE_ATTRIBUTES from GetFileAttributesW means nothing exists at that path,
        // neither a file nor a folder.
        for (const auto& a : row.absent)
            EXPECT_EQ(GetFileAttributesW((game->Path() + L"\\" + a).c_str()), INVALID_FILE_ATTRIBUTES) << WideToUtf8(a);
        // The version folder must exist after every check, even in the row that starts with no
        // mods folder at all, so the check creates it.
        EXPECT_TRUE(DirectoryExists(Version()));
        // There is work when either list is non-empty. Only then is the sync button enabled and
        // focused; otherwise focus goes to focusSink.
        const bool work = !row.missing.empty() || !row.deletable.empty();
        EXPECT_EQ(IsWindowEnabled(window->syncButton) != FALSE, work);
        // The actions group stays enabled after a successful check, unlike after the failures
        // tested further down.
        EXPECT_TRUE(IsWindowEnabled(window->actionsGroup));
        EXPECT_EQ(GetFocus(), work ? window->syncButton : window->focusSink);
    }
}

// An earlier log entry makes the check open with a blank line before its header. The old manifest
// copy is cleared before the download and then overwritten byte for byte with what the server
// sent.
TEST_F(CheckTest, WritesItsHeaderAndDownloadLinesAndReplacesTheManifest) {
    // A stale copy is placed first, so the final read proves it was replaced rather than merely
    // created.
    WriteFileBytes(ManifestCopy(), "[modlist]\r\nCount=1\r\nmod1=stale.jar\r\n");
    window->Console(L"earlier entry");
    PutManifest("[modlist]\r\nCount=1\r\nmod1=fresh.jar\r\n");
    Check();
    EXPECT_EQ(LogFrom(0), Join({L"[T] earlier entry", L" ", L"=====Проверка совместимости=====", L"[T] Конфиг очищен.",
                                L"[T] Конфиг загружен.", L"Всего модов на сервере: 1 шт. (0 Кб)",
                                L"* Отсутствует мод: fresh.jar"},
                               Summary(1, 0, 0)));
    EXPECT_EQ(ReadFileBytes(ManifestCopy()), "[modlist]\r\nCount=1\r\nmod1=fresh.jar\r\n");
}

// Every download failure must leave the previous check's lists, the enabled sync button and no
// manifest copy. Only the actions group is disabled.
TEST_F(CheckTest, FailedManifestDownloadKeepsTheEarlierResults) {
    // The baseline check gives a.jar missing and b.jar deletable. The rows then confirm that these
    // lists survive each failure unchanged.
    PutManifest("[modlist]\r\nCount=1\r\nmod1=a.jar\r\n[dellist]\r\nCount=1\r\nmod1=b.jar\r\n");
    WriteFileBytes(Version() + L"b.jar", "b");
    // The baseline goes through a real button click, so the results come from the same path a user
    // takes.
    SendMessageW(window->checkButton, BM_CLICK, 0, 0);
    ASSERT_TRUE(IsWindowEnabled(window->syncButton));

    struct Row {
        const char* name;
        std::string fault;
        int attempts;
        std::wstring reason;
    };
    // attempts counts downloads: 404 is final after one attempt, while 500 and a reset are retried
    // up to four attempts. A body cut at byte 10 makes progress once, which allows a fifth.
    const Row rows[] = {{"not found", "404", 1, L"сервер ответил HTTP 404"},
                        {"server error", "500", 4, L"сервер ответил HTTP 500"},
                        // Once forward, then four times no further.
                        {"body cut at the same byte", "breakat 10", 5, L"файл получен не полностью"},
                        {"connection reset", "resetat 0", 4, L"соединение разорвано"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A failed check leaves the actions group disabled, so it is re-enabled to let the next
        // row's check run.
        EnableWindow(window->actionsGroup, TRUE);
        // The check must delete this copy on failure, so each row puts a fresh one back.
        WriteFileBytes(ManifestCopy(), "[modlist]\r\nCount=0\r\n");  // the copy of the earlier check
        PutManifest("[modlist]\r\nCount=1\r\nmod1=other.jar\r\n", row.fault);
        const size_t before = Log().size();
        Check();
        Lines expected = {L" ", L"=====Проверка совместимости=====", L"[T] Конфиг очищен."};
        // Retries are numbered from 2. For example, attempts = 4 adds lines for 2, 3 and 4 before
        // the error line.
        for (int attempt = 2; attempt <= row.attempts; ++attempt)
            expected.push_back(L"[T] Повтор загрузки (" + std::to_wstring(attempt) + L"): Update");
        expected.push_back(L"[T] Ошибка загрузки конфига.");
        expected.push_back(L"[T] Причина: " + row.reason);
        // Both sides pass through the same EitherCutReason, so the comparison treats the logged
        // reason identically on each.
        EXPECT_EQ(EitherCutReason(LogFrom(before)), EitherCutReason(expected));
        EXPECT_FALSE(FileExists(ManifestCopy())) << "no broken manifest is left behind";
        EXPECT_EQ(window->LastCheck->missing, Lines{L"a.jar"});
        EXPECT_EQ(window->LastCheck->deletable, Lines{L"b.jar"});
        EXPECT_TRUE(IsWindowEnabled(window->syncButton));
        EXPECT_FALSE(IsWindowEnabled(window->actionsGroup)) << "until the next folder validation";
    }
    // Leaves the host serving an empty manifest for the tests that follow.
    PutManifest("");
}

// What a killed earlier run left in the mods folders is removed at the check and never taken
// for a mod; a host that never answers ends the check with its reason, and the window answers.
TEST_F(CheckTest, RemovesStaleTemporariesAndGivesUpOnASilentHost) {
    // The manifest names only a.jar, so keep.jar must stay untouched, while the .part and
    // .download leftovers in both folders must be gone.
    PutManifest("[modlist]\r\nCount=1\r\nmod1=a.jar\r\n");
    // Leftovers are planted in the version folder and in the loose mods folder, so the cleanup is
    // checked in both places.
    WriteFileBytes(Version() + L"~qs0F1E2.part", "half a mod");
    WriteFileBytes(Version() + L"a.jar.4242-17-1.download", "half a mod of an older version");
    WriteFileBytes(Mods() + L"~qsAAAAA.part", "half a mod");
    WriteFileBytes(Version() + L"keep.jar", "a mod");
    Check();
    EXPECT_FALSE(FileExists(Version() + L"~qs0F1E2.part"));
    EXPECT_FALSE(FileExists(Version() + L"a.jar.4242-17-1.download"));
    EXPECT_FALSE(FileExists(Mods() + L"~qsAAAAA.part"));
    EXPECT_TRUE(FileExists(Version() + L"keep.jar"));
    // None of the removed temporaries may appear in the results. Only a.jar is missing.
    EXPECT_EQ(window->LastCheck->missing, Lines{L"a.jar"});

    // Transfer limits are shortened for the stalled-host case and restored right after the check,
    // so later tests run with the defaults.
    net::SetTransferLimitsForTest({500, 500});
    // stallhead makes the host never answer, which the check must report as its reason after the
    // error line.
    PutManifest("[modlist]\r\nCount=0\r\n", "stallhead");
    EnableWindow(window->actionsGroup, TRUE);
    const size_t before = Log().size();
    Check();
    net::SetTransferLimitsForTest({});
    PutManifest("");
    // Only the last two log lines are fixed, so the retry lines before them are not constrained.
    const Lines lines = LogFrom(before);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], L"[T] Ошибка загрузки конфига.");
    EXPECT_EQ(lines.back(), L"[T] Причина: хост не отвечает");
    EXPECT_EQ(window->LastCheck->missing, Lines{L"a.jar"}) << "the earlier results stay";
}

// A manifest without a "modlist" section (an empty file, a web page, random bytes, one with the
// update section alone) is no manifest: it is reported as broken, and everything stays as after a
// failed download.
TEST_F(CheckTest, ManifestWithoutModListIsABrokenManifest) {
    // Same baseline as the download-failure test: a.jar missing and b.jar deletable. These must
    // persist through every broken body.
    PutManifest("[modlist]\r\nCount=1\r\nmod1=a.jar\r\n[dellist]\r\nCount=1\r\nmod1=b.jar\r\n");
    WriteFileBytes(Version() + L"b.jar", "b");
    SendMessageW(window->checkButton, BM_CLICK, 0, 0);
    ASSERT_TRUE(IsWindowEnabled(window->syncButton));

    std::string noise;
    // Makes 4096 deterministic bytes. Because 7919 is odd, i*7919 mod 256 runs through all 256
    // values every 256 steps, so each byte value appears 16 times.
    for (int i = 0; i < 4096; ++i) noise += static_cast<char>((i * 7919 + 13) % 256);
    struct Row {
        const char* name;
        std::string body;
    };
    // Each body either lacks a [modlist] section or hides it behind a byte-order mark, and each
    // must be rejected with the single "broken or empty" line.
    const Row rows[] = {
        {"an empty file", ""},
        {"a web page", "<!DOCTYPE html>\r\n<html><head><title>502 Bad Gateway</title></head>\r\n<body>[x]=y</body></html>\r\n"},
        {"random bytes", noise},
        {"the update section alone", "[Update]\r\nlastversion=1.2.6.2\r\n"},
        {"a UTF-8 byte-order mark before the section", "\xEF\xBB\xBF[modlist]\r\nCount=1\r\nmod1=other.jar\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EnableWindow(window->actionsGroup, TRUE);
        // A fresh copy is planted before each row, so its deletion on rejection is tested every
        // time.
        WriteFileBytes(ManifestCopy(), "[modlist]\r\nCount=0\r\n");  // the copy of the earlier check
        PutManifest(row.body);
        const size_t before = Log().size();
        Check();
        EXPECT_EQ(LogFrom(before), (Lines{L" ", L"=====Проверка совместимости=====", L"[T] Конфиг очищен.",
                                          L"[T] Конфиг с сервера повреждён или пуст."}));
        EXPECT_FALSE(FileExists(ManifestCopy())) << "no broken manifest is left behind";
        EXPECT_EQ(window->LastCheck->missing, Lines{L"a.jar"});
        EXPECT_EQ(window->LastCheck->deletable, Lines{L"b.jar"});
        EXPECT_TRUE(IsWindowEnabled(window->syncButton));
        EXPECT_FALSE(IsWindowEnabled(window->actionsGroup)) << "until the next folder validation";
    }

    // A "modlist" section, however empty, is a manifest as before.
    EnableWindow(window->actionsGroup, TRUE);
    // A bare [modlist] header with no Count is enough to be accepted. It yields zero mods and
    // empty lists, so the sync button is disabled.
    PutManifest("[modlist]\r\n");
    Check();
    EXPECT_EQ(CheckReport(), Join({L"Всего модов на сервере: 0 шт. (0 Кб)"}, Summary(0, 0, 0)));
    EXPECT_TRUE(window->LastCheck->missing.empty());
    EXPECT_FALSE(IsWindowEnabled(window->syncButton));
    PutManifest("");
}

// A program with built-in keys refuses a manifest that they did not sign, or an older publication
// than one it accepted: the refusal has its line, the copy goes, and everything stays as after a
// failed download.
TEST_F(CheckTest, UnderKeysARefusedManifestKeepsTheEarlierResults) {
    // Two fresh P-256 key pairs: one installed as the publisher and one unknown to the program.
    const std::optional<crypto::KeyPair> key = crypto::GenerateP256(), stranger = crypto::GenerateP256();
    ASSERT_TRUE(key && stranger);
    sync::InstallPublisherKeys(sync::PublicKeyText(key->publicKey));
    // The destructor removes the installed keys on any exit, including a failing ASSERT, so the
    // other tests run without keys.
    struct KeysRemoved {
        ~KeysRemoved() { sync::InstallPublisherKeys(""); }  // the other tests run without keys
    } keysRemoved;
    const std::wstring serialFile = window->DataFolder + L"\\" + sync::kAcceptedSerialFileName;
    // Deleting the remembered serial makes publication 4 the first one accepted.
    DeleteFileW(serialFile.c_str());
    // The mod's SHA-256 and byte length go into the manifest, which adds the content-check line to
    // the report.
    const std::string mod = Body(3000);
    const crypto::Digest hash = crypto::Sha256Of(mod).value();
    // Builds the same manifest with a given serial: one missing mod (a.jar) and one removable file
    // (b.jar).
    auto manifest = [&](int serial) {
        return "[Update]\r\nserial=" + std::to_string(serial) + "\r\n[modlist]\r\nCount=1\r\nmod1=a.jar\r\nmod1size=3\r\n" +
               "mod1bytes=" + std::to_string(mod.size()) + "\r\nmod1sha256=" + text::HexOf(hash.data(), hash.size()) +
               "\r\n[dellist]\r\nCount=1\r\nmod1=b.jar\r\n";
    };
    WriteFileBytes(Version() + L"b.jar", "b");
    // A file the manifest never names. The injection rows try to smuggle it into the removable
    // list, and the cleanup step must leave it in place.
    WriteFileBytes(Version() + L"Victi.jar", "the player's own");
    PutManifest(SignedManifest(manifest(4), {*key}));
    // With no earlier copy, the log has no cleared-copy line, and the first three lines after the
    // header check are fixed.
    DeleteFileW(ManifestCopy().c_str());
    const size_t first = Log().size();
    Check();
    Lines head = LogFrom(first);
    // The blank separator only appears when the log already had entries, so it is dropped to make
    // the comparison independent of earlier tests.
    if (!head.empty() && head[0] == L" ") head.erase(head.begin());  // the blank line of a log that is not empty
    ASSERT_GE(head.size(), 3u);
    EXPECT_EQ(Lines(head.begin(), head.begin() + 3), (Lines{L"=====Проверка совместимости=====",
                                                            L"[T] Подпись конфига проверена (выпуск 4).", L"[T] Конфиг загружен."}));
    ASSERT_EQ(CheckReport(), Join(Join({L"Всего модов на сервере: 1 шт. (3 Кб)", L"* Отсутствует мод: a.jar"}, Summary(1, 3, 1)),
                                 {L"Проверено по содержимому: 0 из 1"}));

    // The first "a.jar" in the signed text is rewritten to "e.jar" after signing, so the signature
    // no longer covers the served bytes.
    std::string tampered = SignedManifest(manifest(4), {*key});
    tampered.replace(tampered.find("a.jar"), 5, "e.jar");
    struct Row {
        const char* name;
        std::string served;
        std::wstring line;
    };
    // Every row must be refused with its own single log line. Serial 5 is used so that only the
    // fault in each row, and not an older serial, causes the refusal.
    const Row rows[] = {
        {"unsigned", manifest(5), L"Конфиг не подписан: конфиг не принят."},
        {"a changed name", tampered, L"Подпись конфига не прошла проверку: конфиг не принят."},
        {"an unknown key", SignedManifest(manifest(5), {*stranger}), L"Конфиг подписан неизвестным ключом: конфиг не принят."},
        {"an older publication", SignedManifest(manifest(3), {*key}),
         L"Конфиг старее уже принятого (выпуск 3, принят 4): конфиг не принят."},
        {"no serial", SignedManifest("[modlist]\r\nCount=0\r\n", {*key}), L"В конфиге нет номера выпуска: конфиг не принят."},
        // A host appends, without a final line feed, a "signature line" whose key id holds carriage
        // returns around a removable-file entry.
        {"a removable file injected after the signature",
         SignedManifest(manifest(5), {*key}) + ";signature \rmod2=Victi.jar\r " + std::string(86, 'A'),
         L"Строки подписи конфига повреждены: конфиг не принят."},
        {"a section injected after a carriage return",
         SignedManifest(manifest(5), {*key}) + "\r[Injected]\rx=1", L"Строки подписи конфига повреждены: конфиг не принят."},
        {"the same publication with other bytes", SignedManifest(manifest(4) + "[Other]\r\nx=1\r\n", {*key}),
         L"Конфиг с тем же номером выпуска изменён: конфиг не принят."},
        {"17 signature lines", SignedManifest(manifest(5), std::vector<crypto::KeyPair>(17, *stranger)),
         L"В конфиге больше 16 строк подписи: конфиг не принят."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EnableWindow(window->actionsGroup, TRUE);
        // The copy from the accepted publication 4 is put back before each row, and the refusal
        // must delete it.
        WriteFileBytes(ManifestCopy(), SignedManifest(manifest(4), {*key}));  // the copy of the earlier check
        PutManifest(row.served);
        const size_t before = Log().size();
        Check();
        EXPECT_EQ(LogFrom(before), (Lines{L" ", L"=====Проверка совместимости=====", L"[T] Конфиг очищен.", L"[T] " + row.line}));
        EXPECT_FALSE(FileExists(ManifestCopy())) << "no refused manifest is left behind";
        EXPECT_EQ(window->LastCheck->missing, Lines{L"a.jar"});
        EXPECT_EQ(window->LastCheck->deletable, Lines{L"b.jar"});
        EXPECT_TRUE(IsWindowEnabled(window->syncButton));
        EXPECT_FALSE(IsWindowEnabled(window->actionsGroup)) << "until the next folder validation";
        // No refused manifest may advance the accepted serial. It stays at 4 throughout.
        EXPECT_EQ(sync::ReadAcceptedSerial(window->DataFolder), 4u);
    }
    // Nothing of what was refused is offered or deleted.
    EnableWindow(window->Handle(), FALSE);
    // The cleanup dialog lists only b.jar from the last accepted manifest. Victi.jar, which only
    // the injected rows named, is neither listed nor deleted.
    window->ShowCleanupDialog();
    ASSERT_EQ(dialog->ItemCount(), 1);
    EXPECT_EQ(dialog->ItemText(0), L"b.jar");
    SendMessageW(dialog->deleteButton, BM_CLICK, 0, 0);
    EXPECT_TRUE(FileExists(Version() + L"Victi.jar"));
    EXPECT_FALSE(FileExists(Version() + L"b.jar"));
    // b.jar is restored, so the following checks again find one removable file.
    WriteFileBytes(Version() + L"b.jar", "b");

    // The same publication again is taken, as is a newer one, which is remembered.
    EnableWindow(window->actionsGroup, TRUE);
    // Re-serving publication 4 with the same bytes is accepted. Compare the "same publication with
    // other bytes" row, which is refused.
    PutManifest(SignedManifest(manifest(4), {*key}));
    Check();
    EXPECT_EQ(CheckReport(), Join(Join({L"Всего модов на сервере: 1 шт. (3 Кб)", L"* Отсутствует мод: a.jar"}, Summary(1, 3, 1)),
                                 {L"Проверено по содержимому: 0 из 1"}));
    EnableWindow(window->actionsGroup, TRUE);
    // Serial 6 is newer than 4, so it is accepted, its copy is kept and the accepted serial
    // becomes 6.
    PutManifest(SignedManifest(manifest(6), {*key}));
    Check();
    EXPECT_TRUE(FileExists(ManifestCopy()));
    EXPECT_EQ(sync::ReadAcceptedSerial(window->DataFolder), 6u);

    // Removes the serial file and the served manifest so later tests start without them.
    DeleteFileW(serialFile.c_str());
    PutManifest("");
}

// With the connection reported as down, the check stops before any download. There is no result,
// no manifest copy, and the actions group stays enabled.
TEST_F(CheckTest, OfflineChangesNothing) {
    SetOnlineOverride(false);
    PutManifest("[modlist]\r\nCount=1\r\nmod1=a.jar\r\n");
    Check();
    EXPECT_EQ(LogFrom(0), (Lines{L"[T] Ошибка подключения к серверу.", L"[T] Операция отменена."}));
    EXPECT_FALSE(window->LastCheck.has_value());
    EXPECT_FALSE(window->LastCheck.has_value());
    EXPECT_TRUE(IsWindowEnabled(window->actionsGroup));
    EXPECT_FALSE(FileExists(ManifestCopy()));
}

// Ten thousand entries, with every file present and with every file missing (ten thousand log
// lines): every entry is judged and reported. How long it takes is measured by the benchmark.
TEST_F(CheckTest, TenThousandEntriesAreAllChecked) {
    // 10,000 mods with sizes 100 + n % 900 KB, so each size falls between 100 and 999. serverKb
    // sums them for the expected total line.
    std::string ini = "[modlist]\r\nCount=10000\r\n";
    long long serverKb = 0;
    for (int n = 1; n <= 10000; ++n) {
        const std::string s = std::to_string(n);
        ini += "mod" + s + "=mod-" + s + "-1.12.2.jar\r\nmod" + s + "size=" + std::to_string(100 + n % 900) + "\r\n";
        serverKb += 100 + n % 900;
    }
    // 500 removable names, of which only the even-numbered ones are created, so exactly 250 must
    // be deletable.
    ini += "[dellist]\r\nCount=500\r\n";
    for (int n = 1; n <= 500; ++n) ini += "mod" + std::to_string(n) + "=old-" + std::to_string(n) + ".jar\r\n";
    PutManifest(ini);

    struct Row {
        const char* name;
        bool present;
    };
    for (const Row row : {Row{"all present", true}, Row{"all missing", false}}) {
        SCOPED_TRACE(row.name);
        FreshGameFolder();
        // The version folder is made even in the "all missing" row, because the removable files
        // are written into it.
        ForceDirectories(Version());
        if (row.present)
            for (int n = 1; n <= 10000; ++n) WriteFileBytes(Version() + L"mod-" + std::to_wstring(n) + L"-1.12.2.jar", "");
        // Every second removable file lies in the folder.
        for (int n = 2; n <= 500; n += 2) WriteFileBytes(Version() + L"old-" + std::to_wstring(n) + L".jar", "");
        Check();
        const Lines report = CheckReport();
        // The report is the total line, one line per missing mod and the three Summary lines. That
        // gives 4 lines when all are present and 10,004 when all are missing.
        ASSERT_EQ(report.size(), (row.present ? 0u : 10000u) + 4u);
        EXPECT_EQ(report.front(), L"Всего модов на сервере: 10000 шт. (" + std::to_wstring(serverKb) + L" Кб)");
        ASSERT_EQ(window->LastCheck->missing.size(), row.present ? 0u : 10000u);
        if (!row.present) {
            EXPECT_EQ(window->LastCheck->missing[0], L"mod-1-1.12.2.jar");
            EXPECT_EQ(window->LastCheck->missing[9999], L"mod-10000-1.12.2.jar");
            EXPECT_EQ(report[1], L"* Отсутствует мод: mod-1-1.12.2.jar");
            EXPECT_EQ(report[10000], L"* Отсутствует мод: mod-10000-1.12.2.jar");
        }
        // old-2 through old-500 in manifest order shows the deletable list keeps the manifest's
        // order.
        ASSERT_EQ(window->LastCheck->deletable.size(), 250u);
        EXPECT_EQ(window->LastCheck->deletable.front(), L"old-2.jar");
        EXPECT_EQ(window->LastCheck->deletable.back(), L"old-500.jar");
        const int missingKb = row.present ? 0 : static_cast<int>(serverKb);
        // Summary's three lines are the last three of the report: missing count, missing KB and
        // deletable count.
        EXPECT_EQ(Lines(report.end() - 3, report.end()), Summary(row.present ? 0 : 10000, missingKb, 250));
        EXPECT_TRUE(IsWindowEnabled(window->syncButton));
    }
}

}  // namespace

namespace {

// The lists of one game folder never reach another: a change of folder (however it comes) drops
// them, the synchronisation waits for the next check, and folder B gets nothing of A's.
TEST_F(CheckTest, AnotherGameFolderDropsTheResults) {
    // a.jar is served through PutMod, so a synchronisation that wrongly used A's lists would have
    // a real file to fetch into B.
    PutManifest("[modlist]\r\nCount=1\r\nmod1=a.jar\r\n[dellist]\r\nCount=1\r\nmod1=b.jar\r\n");
    PutMod(L"a.jar", Body(3000));
    struct Row {
        const char* name;
        std::function<void(MainWindow&, const std::wstring&)> change;
    };
    // Three ways the game folder can change. Each must drop LastCheck and the current check, and
    // disable the sync button.
    const Row rows[] = {
        {"the folder is chosen", [](MainWindow& w, const std::wstring& other) { w.UseGameFolder(other); }},
        {"the TL button takes the launcher's folder",
         [](MainWindow& w, const std::wstring& other) {
             // Makes the launcher file name the other folder, reads it, and validates before the
             // button is clicked, which is the state the TL button acts on.
             WriteLauncherFolder(other);
             w.ReadLauncherGameDir();
             w.LauncherFileFound = true;
             w.ValidateGameFolder();
             SendMessageW(w.launcherFolderButton, BM_CLICK, 0, 0);
         }},
        {"the folder changes otherwise, seen by the validation",
         [](MainWindow& w, const std::wstring& other) {
             w.GameFolder = other;
             w.ValidateGameFolder();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FreshGameFolder();
        MakeGameFolder(game->Path());
        // The result belongs to this folder. B's folder gets its own b.jar with different content
        // to show that nothing of A's lists touches it.
        const std::wstring checkedVersion = Version();
        WriteFileBytes(checkedVersion + L"b.jar", "b");
        // Re-enabled because an earlier row may have left the actions group disabled.
        EnableWindow(window->actionsGroup, TRUE);
        Check();
        ASSERT_TRUE(IsWindowEnabled(window->syncButton));
        ASSERT_NE(window->CurrentCheck(), nullptr);

        TempDir other;
        MakeGameFolder(other.Path());
        const std::wstring otherVersion = other.Path() + L"\\mods\\1.12.2\\";
        ForceDirectories(otherVersion);
        WriteFileBytes(otherVersion + L"b.jar", "B's own");
        // After the change, GameFolder must equal B's path exactly, or the remaining assertions
        // would test the wrong folder.
        row.change(*window, other.Path());
        ASSERT_EQ(window->GameFolder, other.Path());
        EXPECT_FALSE(window->LastCheck.has_value());
        EXPECT_EQ(window->CurrentCheck(), nullptr);
        EXPECT_FALSE(IsWindowEnabled(window->syncButton));

        // Even a synchronisation asked for directly fetches nothing into B and offers nothing there.
        const size_t before = Log().size();
        // With no current result, a direct sync click logs nothing, shows no dialog, fetches no
        // a.jar and leaves the main window enabled.
        window->OnSyncClick();
        EXPECT_EQ(LogFrom(before), Lines{});
        EXPECT_FALSE(IsWindowVisible(dialog->Handle()));
        EXPECT_FALSE(FileExists(otherVersion + L"a.jar"));
        EXPECT_EQ(ReadFileBytes(otherVersion + L"b.jar"), "B's own");
        EXPECT_TRUE(IsWindowEnabled(window->Handle()));
        window->GameFolder = game->Path();  // the temporary folder goes; the window is not to validate it
    }
    // Removes the launcher file, the served manifest and the hosted mod that the rows used.
    DeleteFileW(LauncherFilePath().c_str());
    PutManifest("");
    HostRemove(L"dist/mods3/a.jar");
}

// A result stays with its folder however the path is spelled.
TEST(CheckResult, BelongsToItsFolderAlone) {
    // BelongsTo compares the whole path without regard to case. A longer name, another drive or an
    // empty path never matches.
    sync::CheckResult result;
    result.gameFolder = L"C:\\Games\\Minecraft";
    EXPECT_TRUE(result.BelongsTo(L"C:\\Games\\Minecraft"));
    EXPECT_TRUE(result.BelongsTo(L"c:\\games\\MINECRAFT"));
    EXPECT_FALSE(result.BelongsTo(L"C:\\Games\\Minecraft2"));
    EXPECT_FALSE(result.BelongsTo(L"D:\\Games\\Minecraft"));
    EXPECT_FALSE(result.BelongsTo(L""));
}

// A removable name that is also a mod's name (compared as file names are) is never offered for
// deletion, and its loose copy is left where it is; other removable files still are.
TEST(CheckLists, AModIsNeverOfferedForDeletion) {
    // Each row gives one mod name and one removable name. When they name the same file in any
    // case, the removable entry must be dropped while old.jar is still offered.
    struct Row {
        const char* name;
        std::wstring modName;
        std::wstring removableName;
        bool offered;
    };
    const Row rows[] = {
        {"the same name", L"b.jar", L"b.jar", false},
        {"another case", L"a.jar", L"A.JAR", false},
        {"Cyrillic in another case", L"мод.jar", L"МОД.JAR", false},
        {"another name", L"a.jar", L"b.jar", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sync::Manifest manifest;
        // The version folder holds every name, so nothing is missing. The loose set is empty, so
        // the mover callback must never run.
        manifest.mods.entries.push_back({row.modName, 1, {}});
        manifest.mods.count = 1;
        manifest.removable.entries.push_back({row.removableName, 0, {}});
        manifest.removable.entries.push_back({L"old.jar", 0, {}});
        manifest.removable.count = 2;
        sync::FolderFiles version, loose;
        version.Add(row.modName);
        version.Add(row.removableName);
        version.Add(L"old.jar");
        std::vector<std::wstring> moved;
        // The callback records any name BuildCheckLists asks to move into the version folder and
        // reports success. It stays empty in every row.
        const sync::CheckOutcome out = sync::BuildCheckLists(
            manifest, loose, version, [&](const std::wstring& name) { moved.push_back(name); return true; }, nullptr);
        const Lines expected = row.offered ? Lines{row.removableName, L"old.jar"} : Lines{L"old.jar"};
        EXPECT_EQ(out.deletable, expected);
        EXPECT_TRUE(out.missing.empty());
        EXPECT_TRUE(moved.empty());
    }
}

}  // namespace

namespace {

// A manifest larger than 64 MiB is refused without being read whole: announced so, not a byte of
// it is stored; without a length, the transfer stops at the bound.
TEST_F(CheckTest, AHugeManifestIsRefusedUnread) {
    // 100u << 20 is 100 MiB of ';' after a valid header, well above the 64 MiB bound that must
    // refuse it.
    const std::string huge = "[modlist]\r\nCount=0\r\n" + std::string(100u << 20, ';');
    struct Row {
        const char* name;
        std::string fault;
    };
    // One row lets the host announce the length, so the refusal can happen up front. The other
    // sends no length, so the download must stop once the bound is reached.
    const Row rows[] = {{"its length announced", ""}, {"no length", "nolength"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EnableWindow(window->actionsGroup, TRUE);
        // An earlier copy is planted so its deletion can be checked after the refusal.
        WriteFileBytes(ManifestCopy(), "[modlist]\r\nCount=0\r\n");  // the copy of an earlier check
        PutManifest(huge, row.fault);
        const size_t before = Log().size();
        // The largest file seen in DataFolder during the check must never exceed
        // kMaxManifestBytes, which shows the body is not stored whole.
        const long long largest = LargestFileDuring(window->DataFolder, [&] { Check(); });
        Lines lines = LogFrom(before);
        if (!lines.empty() && lines[0] == L" ") lines.erase(lines.begin());  // the blank line of a log that is not empty
        EXPECT_EQ(lines, (Lines{L"=====Проверка совместимости=====", L"[T] Конфиг очищен.",
                                          L"[T] Ошибка загрузки конфига.",
                                          L"[T] Конфиг с сервера больше 64 МиБ: конфиг не принят."}));
        EXPECT_LE(largest, static_cast<long long>(sync::kMaxManifestBytes));
        EXPECT_FALSE(FileExists(ManifestCopy()));
        // No earlier check ran in this test, so a refused manifest must leave no result at all.
        EXPECT_FALSE(window->LastCheck.has_value());
    }
    // Leaves the host serving an empty manifest with no fault for later tests.
    PutManifest("");
}

}  // namespace
