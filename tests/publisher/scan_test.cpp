// scan: the bytes it writes, the names it refuses, the serial and the removable list it carries.
#include <gtest/gtest.h>

#include "publish_test_support.h"
#include "sync/manifest.h"
#include "sync/profile.h"

namespace qs::publish::test {
namespace {

// The whole manifest of the fixture pack without its Cyrillic and Japanese names: plain ASCII,
// CR LF, no byte-order mark; entries sorted without regard to case.
const std::string kGoldenAscii =
    "[Update]\r\nserial=1\r\nsetupsbytes=16\r\n"
    "setupssha256=2e37b76975bc8d448eb4589dd7fc90845363f78e87e67486ccca4ea2cb1ae9e1\r\n\r\n"
    "[modlist]\r\nCount=3\r\n"
    "mod1=Baubles-1.12.jar\r\nmod1size=2\r\nmod1bytes=2560\r\n"
    "mod1sha256=f082b605cb3611921f3ecfc052f48b176a837436546f0b6b09ea1a06a27e123c\r\n"
    "mod2=empty.jar\r\nmod2size=0\r\nmod2bytes=22\r\n"
    "mod2sha256=8739c76e681f900923b900c9df0ef75cf421d39cabb54650c4b9ad19b6a76d85\r\n"
    "mod3=jei_1.12.2-4.16.1.302.jar\r\nmod3size=2\r\nmod3bytes=1536\r\n"
    "mod3sha256=8d520fb264f799d80c9034c444c97144731418cf10571c012b8dc0dd17aa1208\r\n\r\n"
    "[dellist]\r\nCount=0\r\n";

// With the Cyrillic name (and the Japanese one): UTF-16LE with its byte-order mark, which the
// profile functions read alike whatever the system's ANSI code page.
const std::u16string kGoldenCyrillic =
    u"[Update]\r\nserial=1\r\nsetupsbytes=16\r\n"
    u"setupssha256=2e37b76975bc8d448eb4589dd7fc90845363f78e87e67486ccca4ea2cb1ae9e1\r\n\r\n"
    u"[modlist]\r\nCount=4\r\n"
    u"mod1=Baubles-1.12.jar\r\nmod1size=2\r\nmod1bytes=2560\r\n"
    u"mod1sha256=f082b605cb3611921f3ecfc052f48b176a837436546f0b6b09ea1a06a27e123c\r\n"
    u"mod2=empty.jar\r\nmod2size=0\r\nmod2bytes=22\r\n"
    u"mod2sha256=8739c76e681f900923b900c9df0ef75cf421d39cabb54650c4b9ad19b6a76d85\r\n"
    u"mod3=jei_1.12.2-4.16.1.302.jar\r\nmod3size=2\r\nmod3bytes=1536\r\n"
    u"mod3sha256=8d520fb264f799d80c9034c444c97144731418cf10571c012b8dc0dd17aa1208\r\n"
    u"mod4=Сервер-Ресурсы-1.0.jar\r\nmod4size=0\r\nmod4bytes=40\r\n"
    u"mod4sha256=cfdfce20bc2140abe9d74578b8865de5eab76f074839b849a343865d491c0909\r\n\r\n"
    u"[dellist]\r\nCount=0\r\n";

// The Cyrillic golden plus a fifth mod named in Japanese, which code page 1251 cannot hold; it is
// still written as UTF-16LE with its mark. Across the goldens, setupsbytes=16 is the 16-byte
// Settingss.exe, mod2bytes=22 is EmptyArchive's end record alone, and a blank line closes each
// section.
const std::u16string kGoldenUtf16 =
    u"[Update]\r\nserial=1\r\nsetupsbytes=16\r\n"
    u"setupssha256=2e37b76975bc8d448eb4589dd7fc90845363f78e87e67486ccca4ea2cb1ae9e1\r\n\r\n"
    u"[modlist]\r\nCount=5\r\n"
    u"mod1=Baubles-1.12.jar\r\nmod1size=2\r\nmod1bytes=2560\r\n"
    u"mod1sha256=f082b605cb3611921f3ecfc052f48b176a837436546f0b6b09ea1a06a27e123c\r\n"
    u"mod2=empty.jar\r\nmod2size=0\r\nmod2bytes=22\r\n"
    u"mod2sha256=8739c76e681f900923b900c9df0ef75cf421d39cabb54650c4b9ad19b6a76d85\r\n"
    u"mod3=jei_1.12.2-4.16.1.302.jar\r\nmod3size=2\r\nmod3bytes=1536\r\n"
    u"mod3sha256=8d520fb264f799d80c9034c444c97144731418cf10571c012b8dc0dd17aa1208\r\n"
    u"mod4=Сервер-Ресурсы-1.0.jar\r\nmod4size=0\r\nmod4bytes=40\r\n"
    u"mod4sha256=cfdfce20bc2140abe9d74578b8865de5eab76f074839b849a343865d491c0909\r\n"
    u"mod5=日本語-mod.jar\r\nmod5size=0\r\nmod5bytes=33\r\n"
    u"mod5sha256=5cf7e2556283a4e608f62bbbad7659240628a4bf34e4f5d9479e084025c408df\r\n\r\n"
    u"[dellist]\r\nCount=0\r\n";

// Turns a golden's UTF-16 text into the bytes expected on disk: the FF FE mark, then each code
// unit low byte first, so U+0421 becomes 21 04.
std::string Utf16LeWithBom(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

sync::Manifest Read(const std::string& path) { return sync::ReadManifest(sync::ProfileData::Parse(Bytes(path))); }

// Compares whole files byte for byte. Scan writes single-byte ASCII when every name is ASCII, and
// UTF-16LE with a mark once a non-ASCII name appears, whether or not code page 1251 could hold it.
TEST(Scan, WritesTheGoldenBytes) {
    struct Row {
        const char* name;
        bool withUtf16Name;
        bool withoutCyrillic;
        std::string expected;
    };
    const Row rows[] = {{"every name is ASCII", false, true, kGoldenAscii},
                        {"a Cyrillic name", false, false, Utf16LeWithBom(kGoldenCyrillic)},
                        {"a name beyond code page 1251", true, false, Utf16LeWithBom(kGoldenUtf16)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder dir;
        MakeFixturePack(dir / "dist", row.withUtf16Name);
        if (row.withoutCyrillic) std::filesystem::remove(PathOf(dir / "dist/mods3/Сервер-Ресурсы-1.0.jar"));
        const RunResult r = RunPublish({"scan", dir / "dist", "--out", dir / "dist/Update"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(Bytes(dir / "dist/Update"), row.expected);
    }
}

// Each row expects exit code 2, no manifest, an empty stdout and every refused name on stderr.
// Removable names come from a --removable file, one per line. Mods are files created in mods3/, so
// rows whose names Windows cannot hold are built only elsewhere.
TEST(Scan, RefusesNamesTheProgramWouldRefuseAndWritesNothing) {
    struct Row {
        const char* name;
        std::vector<std::string> mods;       // created in mods3/
        std::vector<std::string> removable;  // the --removable list
        std::vector<std::string> listed;     // each must be named on stderr
    };
    // Case is compared beyond ASCII: the Cyrillic pair differs only in case, just as the Latin
    // pair does, and a removable name equal to a mod's name in another case is refused too.
    const std::vector<Row> rows = {
        {"reserved device names in the removable list", {}, {"CON.jar", "lpt1", "nul.txt"}, {"CON.jar", "lpt1", "nul.txt"}},
        {"traversal and separators in the removable list", {}, {"..\\evil.jar", "a/b.jar", "x:y.jar"},
         {"..\\evil.jar", "a/b.jar", "x:y.jar"}},
        {"a trailing dot in the removable list", {}, {"old.jar."}, {"old.jar."}},
        {"a removable file that is also a mod", {"keep.jar"}, {"KEEP.jar"}, {"KEEP.jar"}},
#ifndef _WIN32
        // Names that a Windows folder cannot hold, but a Linux host's can.
        {"reserved device names as mods", {"CON.jar", "aux", "com1.zip"}, {}, {"CON.jar", "aux", "com1.zip"}},
        {"characters Windows refuses", {"a:b.jar", "what?.jar", "pipe|.jar", "quote\".jar", "tab\t.jar"}, {},
         {"a:b.jar", "what?.jar", "pipe|.jar", "quote\".jar", "tab\t.jar"}},
        {"trailing dot or blank", {"mod.jar.", "mod2.jar "}, {}, {"mod.jar.", "mod2.jar "}},
        {"names that differ only in case", {"Foo.jar", "foo.jar", "ФУ.jar", "фу.jar"}, {},
         {"Foo.jar", "foo.jar", "ФУ.jar", "фу.jar"}},
        {"a name that is not UTF-8", {"bad\xC3.jar"}, {}, {"bad\xC3.jar"}},
        {"traversal", {"..jar..", "a..b.jar"}, {}, {"..jar..", "a..b.jar"}},
#endif
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder dir;
        MakeFixturePack(dir / "dist", false);
        // Each mod file is the single byte "x"; the test checks only that the refused names reach
        // stderr.
        for (const std::string& mod : row.mods) Put(dir / ("dist/mods3/" + mod), "x");
        std::vector<std::string> args = {"scan", dir / "dist", "--out", dir / "dist/Update"};
        if (!row.removable.empty()) {
            std::string list;
            for (const std::string& name : row.removable) list += name + "\n";
            Put(dir / "removable.txt", list);
            args.insert(args.end(), {"--removable", dir / "removable.txt"});
        }
        const RunResult r = RunPublish(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_FALSE(Exists(dir / "dist/Update")) << "nothing may be written";
        for (const std::string& name : row.listed) EXPECT_NE(r.err.find(name), std::string::npos) << name << "\n" << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// A refused rescan, here over the bare device name CON in the removable list, leaves the earlier
// manifest byte for byte.
TEST(Scan, LeavesThePreviousManifestWhenItRefuses) {
    TempFolder dir;
    MakeFixturePack(dir / "dist", false);
    ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", dir / "dist/Update"}).code, 0);
    const std::string before = Bytes(dir / "dist/Update");
    Put(dir / "removable.txt", "CON\n");
    EXPECT_EQ(RunPublish({"scan", dir / "dist", "--out", dir / "dist/Update", "--removable", dir / "removable.txt"}).code, 2);
    EXPECT_EQ(Bytes(dir / "dist/Update"), before);
}

// Each scan reads the manifest already at --out and writes its serial plus one: 1, 2, 3, then 4
// over a signed manifest. --serial may jump ahead, to 40 here, but not below the current 4. A
// manifest with no serial gives 1, while a serial that is not a number stops the scan with exit
// code 2 and an error that points to --serial.
TEST(Scan, RaisesTheSerialOfThePreviousManifest) {
    TempFolder dir;
    MakeFixturePack(dir / "dist", false);
    const std::string out = dir / "dist/Update";
    for (std::uint64_t expected = 1; expected <= 3; ++expected) {
        SCOPED_TRACE(expected);
        ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", out}).code, 0);
        EXPECT_EQ(Read(out).serial, expected);
    }
    // A signed previous manifest counts the same way.
    ASSERT_EQ(RunPublish({"keygen", "--out", dir / "op.key"}).code, 0);
    ASSERT_EQ(RunPublish({"sign", "--key", dir / "op.key", out}).code, 0);
    ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", out}).code, 0);
    EXPECT_EQ(Read(out).serial, 4u);
    // A serial given on the command line, but never one below the published one.
    EXPECT_EQ(RunPublish({"scan", dir / "dist", "--out", out, "--serial", "3"}).code, 2);
    EXPECT_EQ(Read(out).serial, 4u);
    ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", out, "--serial", "40"}).code, 0);
    EXPECT_EQ(Read(out).serial, 40u);
    // A hand-written manifest without a serial starts at 1; one with a broken serial stops the scan.
    Put(out, "[Update]\r\n[modlist]\r\nCount=0\r\n");
    ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", out}).code, 0);
    EXPECT_EQ(Read(out).serial, 1u);
    Put(out, "[Update]\r\nserial=seven\r\n[modlist]\r\nCount=0\r\n");
    const RunResult broken = RunPublish({"scan", dir / "dist", "--out", out});
    EXPECT_EQ(broken.code, 2);
    EXPECT_NE(broken.err.find("--serial"), std::string::npos) << broken.err;
}

// An --out that names a file which is no manifest is refused, and the file keeps its bytes.
TEST(Scan, RefusesToReplaceAFileThatIsNoManifest) {
    TempFolder dir;
    MakeFixturePack(dir / "dist", false);
    Put(dir / "notes.txt", "my notes");
    EXPECT_EQ(RunPublish({"scan", dir / "dist", "--out", dir / "notes.txt"}).code, 2);
    EXPECT_EQ(Bytes(dir / "notes.txt"), "my notes");
}

// The list file has a UTF-8 mark, a # comment, CR LF endings, a blank line and a name with blanks
// around it; only the two names are kept, trimmed. Each pass ends with a scan without --removable,
// so the second pass checks the list as carried over from the first.
TEST(Scan, TakesTheRemovableListOrCarriesThePreviousOneOver) {
    TempFolder dir;
    MakeFixturePack(dir / "dist", false);
    const std::string out = dir / "dist/Update";
    Put(dir / "removable.txt", "\xEF\xBB\xBF# files players may delete\r\nOptiFine_1.12.2.jar\r\n\r\n  старый-мод.jar  \r\n");
    ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", out, "--removable", dir / "removable.txt"}).code, 0);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "from the list" : "carried over");
        const sync::Manifest m = Read(out);
        ASSERT_EQ(m.removable.entries.size(), 2u);
        EXPECT_EQ(m.removable.entries[0].name, L"OptiFine_1.12.2.jar");
        EXPECT_EQ(m.removable.entries[1].name, L"старый-мод.jar");
        ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", out}).code, 0);
    }
}

TEST(Scan, TakesLastVersionFromUpdateExe) {
    // QS_VERSION_FIXTURE names a Windows build of the program, copied in as Update.exe; the test
    // is skipped when it is empty or names no file.
    const std::string fixture = QS_VERSION_FIXTURE;
    if (fixture.empty() || !Exists(fixture)) GTEST_SKIP() << "no Windows build of the program to read a version from";
    TempFolder dir;
    MakeFixturePack(dir / "dist", false);
    Put(dir / "dist/Update.exe", Bytes(fixture));
    const std::string out = dir / "dist/Update";
    ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", out}).code, 0);
    // lastversion comes from the copied Update.exe's version resource, and the recorded program
    // bytes equal the copied file's size.
    const sync::Manifest m = Read(out);
    EXPECT_EQ(m.lastVersion, L"1.2.6.2");
    EXPECT_TRUE(m.programs.updateProgram.Complete());
    EXPECT_EQ(m.programs.updateProgram.bytes, Bytes(fixture).size());
    // The same version given again is fine; another one would make players update at every start.
    EXPECT_EQ(RunPublish({"scan", dir / "dist", "--out", out, "--version", "1.2.6.2"}).code, 0);
    // A --version that differs from the resource is refused, and the error gives the resource's
    // version.
    const RunResult other = RunPublish({"scan", dir / "dist", "--out", out, "--version", "1.2.7"});
    EXPECT_EQ(other.code, 2);
    EXPECT_NE(other.err.find("1.2.6.2"), std::string::npos) << other.err;
}

TEST(Scan, LastVersionNeedsAnUpdateExeThatSaysIt) {
    struct Row {
        const char* name;
        const char* updateExe;  // nullptr: none in the folder
        std::vector<std::string> extra;
        int code;
        std::optional<std::wstring> lastVersion;
    };
    const Row rows[] = {
        {"no Update.exe, no version", nullptr, {}, 0, std::nullopt},
        {"a version without Update.exe", nullptr, {"--version", "1.2.7.0"}, 2, std::nullopt},
        {"Update.exe without a version resource", "MZ not really a program", {}, 2, std::nullopt},
        {"Update.exe without a version resource, version given", "MZ not really a program", {"--version", "1.2.7.0"}, 0,
         L"1.2.7.0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder dir;
        MakeFixturePack(dir / "dist", false);
        if (row.updateExe) Put(dir / "dist/Update.exe", row.updateExe);
        std::vector<std::string> args = {"scan", dir / "dist", "--out", dir / "dist/Update"};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        const RunResult r = RunPublish(args);
        EXPECT_EQ(r.code, row.code) << r.err;
        if (row.code == 0) {
            EXPECT_EQ(Read(dir / "dist/Update").lastVersion, row.lastVersion);
        } else {
            EXPECT_FALSE(Exists(dir / "dist/Update"));
        }
    }
}

}  // namespace
}  // namespace qs::publish::test
