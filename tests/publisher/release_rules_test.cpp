// What makes a wrong release hard to publish: an updated mod's old version carried into the
// removable list, junk refused from mods3/, sign's refusals, the key's hygiene, the configuration.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "format.h"
#include "key_file.h"
#include "publish_test_support.h"
#include "sync/manifest.h"
#include "sync/profile.h"
#include "sync/signature.h"
#include "util/base64.h"
#include "util/p256_point.h"

namespace qs::publish::test {
namespace {

// Parses a manifest file the way the sync library reads one: first the raw bytes as a profile,
// then the manifest view of that profile.
sync::Manifest Read(const std::string& path) { return sync::ReadManifest(sync::ProfileData::Parse(Bytes(path))); }

// The removable names, in the order the manifest lists them.
std::vector<std::wstring> RemovableNames(const std::string& path) {
    std::vector<std::wstring> names;
    for (const sync::ModEntry& e : Read(path).removable.entries) names.push_back(e.name);
    return names;
}

// Returns the text after the last line break once trailing line breaks are removed: "a\nkey\n\n"
// gives "key", and a text without a line break comes back whole. The tests read keygen's public
// key from its last line this way.
std::string LastLine(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t.substr(t.rfind('\n') == std::string::npos ? 0 : t.rfind('\n') + 1);
}

// A public key text with one character changed so that it is no point of the curve.
std::string OffTheCurve(const std::string& key) {
    // Tries A, B and C at index 10 (D when the character already is that letter). It keeps the
    // first variant that still parses as a public key but fails IsP256Point, so the test reaches
    // the curve check and not the text parser. If no variant works, the test fails and the key
    // comes back unchanged.
    for (char replacement : {'A', 'B', 'C'}) {
        std::string changed = key;
        changed[10] = changed[10] == replacement ? 'D' : replacement;
        const std::optional<crypto::PublicKey> parsed = sync::ParsePublicKey(changed);
        if (parsed && !crypto::IsP256Point(*parsed)) return changed;
    }
    ADD_FAILURE() << "no off-curve variant of " << key;
    return key;
}

// Three releases written to the same --out file, each scan reading the previous manifest there. A
// mod that leaves mods3/, whether dropped or replaced by a file with a newer name, joins the
// removable list. Names carry over to later releases and leave the list when a mod of that name
// returns, here with different case.
TEST(Scan, AnUpdatedModsOldVersionBecomesRemovable) {
    TempFolder dir;
    MakeFixturePack(dir / "dist", false);
    const std::string out = dir / "dist/Update";
    Put(dir / "dist/mods3/Waystones_1.12.2-4.1.0.jar", ArchiveOf(100, 'w'));
    Put(dir / "dist/mods3/OldLib.jar", ArchiveOf(100, 'o'));
    ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", out}).code, 0);
    // A copy of release 1 to diff against, because the next scan overwrites out.
    std::filesystem::copy_file(PathOf(out), PathOf(dir / "Update.1"));

    // Release 2: Waystones updated, OldLib dropped.
    std::filesystem::remove(PathOf(dir / "dist/mods3/Waystones_1.12.2-4.1.0.jar"));
    std::filesystem::remove(PathOf(dir / "dist/mods3/OldLib.jar"));
    Put(dir / "dist/mods3/Waystones_1.12.2-4.2.0.jar", ArchiveOf(100, 'W'));
    const RunResult second = RunPublish({"scan", dir / "dist", "--out", out});
    ASSERT_EQ(second.code, 0) << second.err;
    // Both names left mods3/ in this scan, so both are counted as added, listed alphabetically.
    EXPECT_NE(second.out.find("2 removable (2 added: OldLib.jar, Waystones_1.12.2-4.1.0.jar)"), std::string::npos)
        << second.out;
    EXPECT_EQ(RemovableNames(out), (std::vector<std::wstring>{L"OldLib.jar", L"Waystones_1.12.2-4.1.0.jar"}));
    const RunResult diff = RunPublish({"diff", dir / "Update.1", out, "--json"});
    EXPECT_NE(diff.out.find("\"removable\":{\"added\":[\"OldLib.jar\",\"Waystones_1.12.2-4.1.0.jar\"],\"dropped\":[]}"),
              std::string::npos)
        << diff.out;

    // Release 3: the earlier removable names stay; OldLib comes back as a mod and leaves the list.
    Put(dir / "dist/mods3/oldlib.JAR", ArchiveOf(100, 'o'));
    const RunResult third = RunPublish({"scan", dir / "dist", "--out", out});
    ASSERT_EQ(third.code, 0) << third.err;
    // The returning file differs from the listed name in case, extension included, and still takes
    // that name off the list; the superseded name from release 2 remains.
    EXPECT_EQ(RemovableNames(out), (std::vector<std::wstring>{L"Waystones_1.12.2-4.1.0.jar"}));
    EXPECT_NE(third.err.find("OldLib.jar left out: it is a mod again"), std::string::npos) << third.err;
}

// Each row puts one unwanted file into a fresh copy of the fixture pack. It expects exit code 2,
// no manifest, and stderr naming the file by its path below the release folder with the reason.
// Refusals go by name as well as by content: the backup-named rows hold valid archives.
TEST(Scan, PublishesOnlyWhatTheProgramTakes) {
    struct Row {
        const char* name;
        const char* file;  // below the release folder
        std::string bytes;
        const char* reason;  // named on stderr with the file
    };
    // The cut-short row keeps 150 of ArchiveOf(200)'s bytes. The local header survives, but the
    // end record, which starts at byte 178, is lost, so the file counts as a truncated archive and
    // not as a non-archive.
    const Row rows[] = {
        {"an empty mod", "mods3/empty-mod.jar", "", "an empty file (0 bytes)"},
        {"a web page saved as a mod", "mods3/Botania.jar", "<!DOCTYPE html><html>404</html>", "not a ZIP archive"},
        {"an archive cut short", "mods3/Cut.zip", ArchiveOf(200, 'c').substr(0, 150), "a ZIP archive cut short"},
        {"a Finder file", "mods3/.DS_Store", "\x00\x00\x00\x01" "Bud1", "a hidden file"},
        {"an editor's backup", "mods3/x.jar~", ArchiveOf(30, 'x'), "a backup file"},
        {"a .bak", "mods3/x.jar.bak", ArchiveOf(30, 'x'), "a backup file"},
        {"a .orig", "mods3/x.jar.orig", ArchiveOf(30, 'x'), "a backup file"},
        {"a read-me", "mods3/README.txt", "read me", "not a mod"},
        {"an Update.exe that is no program", "Update.exe", "<html>", "not a Windows program"},
        {"a Settingss.exe that is no program", "Settingss.exe", "", "not a Windows program"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder dir;
        MakeFixturePack(dir / "dist", false);
        Put(dir / ("dist/" + std::string(row.file)), row.bytes);
        std::vector<std::string> args = {"scan", dir / "dist", "--out", dir / "dist/Update"};
        // An Update.exe without a version resource needs its version given.
        if (std::string(row.file) == "Update.exe") args.insert(args.end(), {"--version", "1.2.6.2"});
        const RunResult r = RunPublish(args);
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_FALSE(Exists(dir / "dist/Update")) << "nothing may be written";
        // Paths in the rows use forward slashes, and the message must contain the same text, such
        // as "mods3/empty-mod.jar: an empty file (0 bytes)".
        EXPECT_NE(r.err.find(std::string(row.file) + ": " + row.reason), std::string::npos) << r.err;
    }

    // The ignore file beside mods3/ passes over what it names; the rest is still refused.
    TempFolder dir;
    // The ignore file sits in the release folder and takes # comment lines, exact names and *
    // patterns. In the first run it covers the hidden file and the .txt but not the backup, so the
    // scan still fails on the backup alone. Adding *~ lets the scan pass.
    MakeFixturePack(dir / "dist", false);
    Put(dir / "dist/mods3/.DS_Store", "Bud1");
    Put(dir / "dist/mods3/notes.txt", "notes");
    Put(dir / "dist/mods3/x.jar~", "");
    Put(dir / "dist/.quillsyncignore", "# the operators' files\n.DS_Store\n*.txt\n");
    RunResult r = RunPublish({"scan", dir / "dist", "--out", dir / "dist/Update"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("mods3/x.jar~: a backup file"), std::string::npos) << r.err;
    // The ignored .txt must not be among the refusals.
    EXPECT_EQ(r.err.find("notes.txt: not a mod"), std::string::npos) << r.err;
    Put(dir / "dist/.quillsyncignore", "# the operators' files\n.DS_Store\n*.txt\n*~\n");
    r = RunPublish({"scan", dir / "dist", "--out", dir / "dist/Update"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Ignored files are still reported on stderr, and the manifest holds only the fixture pack's
    // four mods.
    EXPECT_NE(r.err.find("skipped mods3/notes.txt: matched by .quillsyncignore"), std::string::npos) << r.err;
    EXPECT_EQ(Read(dir / "dist/Update").mods.entries.size(), 4u);
}

// Zero mods is refused unless --allow-empty is given. The first run finds none and writes no file;
// an empty mods3/ with the option gives a manifest summarised as 0 mods of 0.0 MiB.
TEST(Scan, APublicationWithoutModsNeedsAllowEmpty) {
    TempFolder dir;
    MakeFixturePack(dir / "dist", false);
    // One folder too deep: mods3/ holds the mods, not a mods3/ of its own.
    RunResult r = RunPublish({"scan", dir / "dist/mods3", "--out", dir / "Update"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("no mod to publish"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(dir / "Update"));
    std::filesystem::create_directories(PathOf(dir / "bare/mods3"));
    r = RunPublish({"scan", dir / "bare", "--out", dir / "bare/Update", "--allow-empty"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Wrote " + (dir / "bare/Update") + ": 0 mods (0.0 MiB)"), std::string::npos) << r.out;
}

TEST(Scan, SummaryWordsAndJson) {
    TempFolder dir;
    // 3 * 1048576 / 2 = 1572864 bytes, printed as 1.5 MiB in the text and as "bytes":1572864 in
    // the JSON.
    Put(dir / "dist/mods3/only.jar", ArchiveOf(3 * 1048576 / 2, 'o'));
    RunResult r = RunPublish({"scan", dir / "dist", "--out", dir / "dist/Update", "--quiet"});
    ASSERT_EQ(r.code, 0) << r.err;
    // With no Update.exe or Settingss.exe the summary says 0 programs, and in the JSON lastversion
    // is null; all names are ASCII, hence the ASCII encoding.
    EXPECT_EQ(r.out, "Wrote " + (dir / "dist/Update") +
                         ": 1 mod (1.5 MiB), serial 1, 0 programs, 0 removable, ASCII. Unsigned: sign it next.\n")
        << "--quiet keeps the result line";
    // This second scan reads the first manifest at --out, so the serial is 2. The single --mirror
    // URL is counted and stored as url1 in [mirrors], without its trailing slash.
    r = RunPublish({"scan", dir / "dist", "--out", dir / "dist/Update", "--json", "--mirror", "https://m.example/b/"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "{\"manifest\":" + JsonString(dir / "dist/Update") +
                         ",\"mods\":1,\"bytes\":1572864,\"serial\":2,\"lastversion\":null,\"programs\":0,"
                         "\"removable\":0,\"removableAdded\":[],\"mirrors\":1,\"encoding\":\"ASCII\",\"signed\":false}\n");
    const sync::ProfileData profile = sync::ProfileData::Parse(Bytes(dir / "dist/Update"));
    EXPECT_EQ(profile.ReadInteger(L"mirrors", L"Count", 0), 1);
    EXPECT_EQ(profile.ReadString(L"mirrors", L"url1", L""), L"https://m.example/b");
}

// Each row edits the scanned manifest as text and expects sign to refuse with exit code 2, name
// the reason, and leave the file byte for byte as it was.
TEST(Sign, RefusesWhatPlayersWouldChokeOn) {
    struct Row {
        const char* name;
        std::function<std::string(const std::string&)> change;  // of the scanned ASCII manifest
        const char* reason;
    };
    // A missing replacement target fails the test through EXPECT_NE, so a row never signs an
    // unedited manifest unnoticed; the text then comes back unchanged.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    // The UTF-8 row swaps one Latin letter for a Cyrillic one, which UTF-8 stores in two bytes.
    // The serial row uses 9999999999999999999, above 2^53 = 9007199254740992. The case row writes
    // a mod's file name in capitals.
    const std::vector<Row> rows = {
        {"a UTF-8 re-save", [&](const std::string& m) { return replaced(m, "mod1=Baubles", "mod1=Бaubles"); },
         "saved as UTF-8"},
        {"a UTF-8 byte-order mark", [](const std::string& m) { return "\xEF\xBB\xBF" + m; }, "saved as UTF-8"},
        {"a duplicate key", [&](const std::string& m) { return replaced(m, "mod1size=2\r\n", "mod1size=2\r\nmod1size=9\r\n"); },
         "[modlist] mod1size given twice"},
        {"a duplicate section", [](const std::string& m) { return m + "[modlist]\r\nCount=0\r\n"; },
         "[modlist] section given twice"},
        {"a removable Count beyond its entries",
         [&](const std::string& m) { return replaced(m, "[dellist]\r\nCount=0", "[dellist]\r\nCount=2\r\nmod1=old.jar"); },
         "[dellist] Count=2, but the entries run to mod1"},
        {"a removable name that is also a mod, in other case",
         [&](const std::string& m) { return replaced(m, "[dellist]\r\nCount=0", "[dellist]\r\nCount=1\r\nmod1=BAUBLES-1.12.JAR"); },
         "[dellist] BAUBLES-1.12.JAR: also the mod Baubles-1.12.jar"},
        {"a serial above 2^53", [&](const std::string& m) { return replaced(m, "serial=1\r\n", "serial=9999999999999999999\r\n"); },
         "above 2^53"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder dir;
        MakeFixturePack(dir / "dist", false);
        // With the Cyrillic mod removed, scan writes plain ASCII, so each edit's target text is
        // found byte for byte; in the UTF-16LE form none would be found.
        std::filesystem::remove(PathOf(dir / "dist/mods3/Сервер-Ресурсы-1.0.jar"));
        const std::string manifest = dir / "dist/Update";
        ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", manifest}).code, 0);
        ASSERT_EQ(RunPublish({"keygen", "--out", dir / "op.key"}).code, 0);
        Put(manifest, row.change(Bytes(manifest)));
        // The snapshot is taken after the edit, so the check below shows that sign wrote nothing
        // when it refused.
        const std::string before = Bytes(manifest);
        const RunResult r = RunPublish({"sign", "--key", dir / "op.key", manifest});
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(row.reason), std::string::npos) << r.err;
        EXPECT_EQ(Bytes(manifest), before) << "left as it was";
    }
}

// Signing the same content again under serial 4 passes. A new mod rescanned under the same
// --serial 4 cannot be signed with this key. A plain rescan raises the serial to 5 from the
// manifest at --out, and that signs.
TEST(Sign, NewContentUnderASignedSerialNeedsAHigherOne) {
    TempFolder dir;
    MakeFixturePack(dir / "dist", false);
    const std::string manifest = dir / "dist/Update";
    ASSERT_EQ(RunPublish({"keygen", "--out", dir / "op.key"}).code, 0);
    ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", manifest, "--serial", "4"}).code, 0);
    ASSERT_EQ(RunPublish({"sign", "--key", dir / "op.key", manifest}).code, 0);
    EXPECT_EQ(RunPublish({"sign", "--key", dir / "op.key", manifest}).code, 0) << "the same content again";
    Put(dir / "dist/mods3/new.jar", ArchiveOf(64, 'n'));
    // Scan accepts 4 because it is not below the published 4; the refusal comes only at sign.
    ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", manifest, "--serial", "4"}).code, 0);
    const RunResult again = RunPublish({"sign", "--key", dir / "op.key", manifest});
    EXPECT_EQ(again.code, 2);
    EXPECT_NE(again.err.find("serial 4 was already signed with this key over other content"), std::string::npos)
        << again.err;
    ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", manifest}).code, 0);
    EXPECT_EQ(RunPublish({"sign", "--key", dir / "op.key", manifest}).code, 0) << "serial 5";
}

// Both manifests come from the same folder and differ only in serial, 1 and 3. So the warning is
// about order alone: none when the higher serial comes second, and one naming both paths and
// serials the other way round.
TEST(Diff, WarnsWhenTheSecondSerialIsNotHigher) {
    TempFolder dir;
    MakeFixturePack(dir / "dist", false);
    ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", dir / "one"}).code, 0);
    ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", dir / "three", "--serial", "3"}).code, 0);
    EXPECT_EQ(RunPublish({"diff", dir / "one", dir / "three"}).err, "");
    const RunResult backwards = RunPublish({"diff", dir / "three", dir / "one"});
    EXPECT_NE(backwards.err.find("warning: the serial of " + dir / "one" + " (1) is not higher than that of " +
                                 dir / "three" + " (3)"),
              std::string::npos)
        << backwards.err;
}

// keygen's last output line is the public key. Given that key as text or in a file, both sign and
// public-key refuse with exit code 2; the key file keygen wrote signs as it is.
TEST(Keys, PrivateKeyFileHygiene) {
    TempFolder dir;
    MakeFixturePack(dir / "dist", false);
    const std::string manifest = dir / "dist/Update";
    ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", manifest}).code, 0);
    const RunResult made = RunPublish({"keygen", "--out", dir / "op.key"});
    ASSERT_EQ(made.code, 0);
    const std::string publicKey = LastLine(made.out);
    // Handed a public key (as text, or as a file holding it), sign and public-key say so.
    Put(dir / "op.pub", publicKey + "\n");
    for (const std::string& notPrivate : {publicKey, dir / "op.pub"}) {
        SCOPED_TRACE(notPrivate);
        RunResult r = RunPublish({"sign", "--key", notPrivate, manifest});
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("public key; signing needs the private key file"), std::string::npos) << r.err;
        r = RunPublish({"public-key", notPrivate});
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("public key"), std::string::npos) << r.err;
    }
    // The owner's alone: signs.
    EXPECT_EQ(RunPublish({"sign", "--key", dir / "op.key", manifest}).code, 0);
#ifndef _WIN32
    // Readable by the group or everyone: refused with the fix.
    ASSERT_EQ(::chmod((dir / "op.key").c_str(), 0644), 0);
    // 0644 lets the group and others read the file. sign refuses it and names chmod 600, and after
    // that chmod it signs again.
    const RunResult open = RunPublish({"sign", "--key", dir / "op.key", manifest});
    EXPECT_EQ(open.code, 2);
    EXPECT_NE(open.err.find("other users may read this private key file"), std::string::npos) << open.err;
    EXPECT_NE(open.err.find("chmod 600"), std::string::npos) << open.err;
    ASSERT_EQ(::chmod((dir / "op.key").c_str(), 0600), 0);
    EXPECT_EQ(RunPublish({"sign", "--key", dir / "op.key", manifest}).code, 0);
#endif
}

// A key from keygen parses and passes IsP256Point. A one-character variant that still parses but
// fails IsP256Point is refused by check, whose message names the curve, and by init, which then
// writes no configuration file.
TEST(Keys, APublicKeyOffTheCurveIsNoKey) {
    TempFolder dir;
    const RunResult made = RunPublish({"keygen", "--out", dir / "op.key"});
    ASSERT_EQ(made.code, 0);
    const std::string publicKey = LastLine(made.out);
    const std::optional<crypto::PublicKey> parsed = sync::ParsePublicKey(publicKey);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(crypto::IsP256Point(*parsed));
    // The generator of P-256 is a point; zero and the field's prime are not.
    const std::optional<std::string> generator = text::Base64Decode(
        "axfR8uEsQkf4vOblY6RA8ncDfYEt6zOg9KE5RdiYwpZP40Li/hp/m47n60p8D54WK84zV2sxXs7LtkBoN79R9Q==");
    ASSERT_TRUE(generator && generator->size() == 64);
    crypto::PublicKey g{};
    std::copy(generator->begin(), generator->end(), g.begin());
    EXPECT_TRUE(crypto::IsP256Point(g));
    EXPECT_FALSE(crypto::IsP256Point(crypto::PublicKey{}));
    crypto::PublicKey prime{};
    std::fill(prime.begin(), prime.end(), 0xFF);
    EXPECT_FALSE(crypto::IsP256Point(prime));

    MakeFixturePack(dir / "dist", false);
    ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", dir / "dist/Update"}).code, 0);
    const std::string typo = OffTheCurve(publicKey);
    const RunResult r = RunPublish({"check", dir / "dist", dir / "dist/Update", "--key", typo});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("is not a public key (no point of the P-256 curve"), std::string::npos) << r.err;
    EXPECT_EQ(RunPublish({"init", dir / "dist", "--base-url", "https://h.example/b", "--key", typo}).code, 2);
    EXPECT_FALSE(Exists(dir / "quillsync-publish.ini"));
}

// Two keys are made so that a well-formed but wrong key can be chosen later. The configuration
// init writes is picked up by sign and check without options; --key replaces its key, and --config
// reads another file.
TEST(Config, ReadByEveryCommandAndOverridden) {
    TempFolder dir;
    MakeFixturePack(dir / "dist", false);
    const std::string manifest = dir / "dist/Update";
    ASSERT_EQ(RunPublish({"keygen", "--out", dir / "op.key"}).code, 0);
    ASSERT_EQ(RunPublish({"keygen", "--out", dir / "other.key"}).code, 0);
    ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", manifest}).code, 0);

    // No configuration, no key: loud, and an unsigned manifest fails unless --unsigned.
    RunResult r = RunPublish({"check", dir / "dist", manifest});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("signature NOT checked"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("signature: manifest: unsigned"), std::string::npos) << r.out;
    r = RunPublish({"check", dir / "dist", manifest, "--unsigned"});
    // Even when check passes, the unchecked signature is reported on both streams.
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.err.find("signature NOT checked"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("signature NOT checked"), std::string::npos) << r.out;

    // init writes the configuration in the release folder's parent, with the key's path alone.
    r = RunPublish({"init", dir / "dist", "--base-url", "https://h.example/b/", "--private-key", dir / "op.key"});
    // The base URL is stored without its trailing slash, just as scan stores mirror URLs.
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string config = Bytes(dir / "quillsync-publish.ini");
    EXPECT_NE(config.find("BaseUrl=https://h.example/b\n"), std::string::npos) << config;
    EXPECT_NE(config.find("PrivateKey=" + dir / "op.key"), std::string::npos) << config;
    // Takes 20 characters following "private=" in the key file and requires them to appear nowhere
    // in the configuration, which holds only the key file's path.
    EXPECT_EQ(config.find(Bytes(dir / "op.key").substr(Bytes(dir / "op.key").find("private=") + 8, 20)), std::string::npos)
        << "never the private key itself";
    EXPECT_EQ(RunPublish({"init", dir / "dist", "--base-url", "https://x.example"}).code, 2) << "never overwritten";

    // sign takes the private key from it; check its public key.
    r = RunPublish({"sign", manifest});
    ASSERT_EQ(r.code, 0) << r.err;
    r = RunPublish({"check", dir / "dist", manifest});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // check works out the public key from the configured private key and finds the signature
    // valid, with no warning.
    EXPECT_NE(r.out.find("signature valid"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("NOT checked"), std::string::npos) << r.err;
    // An option overrides it.
    r = RunPublish({"check", dir / "dist", manifest, "--key", dir / "other.key"});
    // The other key does not match the signature: exit code 1, and a "signed by key" line appears
    // where "signature valid" stood.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("signature: manifest: signed by key"), std::string::npos) << r.out;
    // --config names another one.
    Put(dir / "elsewhere.ini", "[publish]\nPublicKeys=" + LastLine(RunPublish({"public-key", dir / "other.key"}).out) + "\n");
    // elsewhere.ini names only the other key's public key under [publish] PublicKeys, so the
    // manifest signed with op.key fails the check with exit code 1.
    r = RunPublish({"check", dir / "dist", manifest, "--config", dir / "elsewhere.ini"});
    EXPECT_EQ(r.code, 1);
}

}  // namespace
}  // namespace qs::publish::test
