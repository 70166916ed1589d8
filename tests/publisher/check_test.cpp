// check: each kind of drift between a manifest and its folder is found and named.
#include <gtest/gtest.h>

#include <functional>

#include "key_file.h"
#include "publish_test_support.h"
#include "sync/signature.h"

namespace qs::publish::test {
namespace {

// Splits on '\n' and leaves any '\r' in place. A trailing newline adds no empty last line, so
// "a\nb\n" gives {"a", "b"}, and text with no newline gives one line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // When no newline is left, end is npos, so substr takes the rest and start jumps to the
        // end, which ends the loop.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// from and to are UTF-8; in a UTF-16LE file they are looked for and written as UTF-16LE.
std::string Replaced(std::string text, std::string from, std::string to) {
    // A file beginning with the FF FE mark is treated as UTF-16LE. The first two bytes of each
    // Utf16LeFile result are dropped, so only the encoded text is searched for and written.
    if (text.compare(0, 2, "\xFF\xFE") == 0) {
        from = Utf16LeFile(from).substr(2);
        to = Utf16LeFile(to).substr(2);
    }
    // Only the first occurrence is replaced. A needle that is not found fails the test, and the
    // text comes back unchanged.
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Each row gets a fresh fixture pack, scans it into dist/Update, applies one change and runs check
// without a signature. expected holds the start of each printed line, and a summary line counting
// them follows.
TEST(Check, FindsEachKindOfDrift) {
    struct Row {
        const char* name;
        std::function<void(const TempFolder&)> change;
        std::vector<std::string> expected;  // the start of each line printed, in order
    };
    const std::string manifest = "dist/Update";
    const std::vector<Row> rows = {
        {"nothing changed", [](const TempFolder&) {}, {}},
        {"a changed byte",
         [](const TempFolder& d) {
             // Overwriting byte 100 keeps the size, so the file differs only in content, and the
             // message still gives the folder's size, 1536 bytes.
             std::string bytes = Bytes(d / "dist/mods3/jei_1.12.2-4.16.1.302.jar");
             bytes[100] = 'J';
             Put(d / "dist/mods3/jei_1.12.2-4.16.1.302.jar", bytes);
         },
         {"changed: mods3/jei_1.12.2-4.16.1.302.jar: the folder's file has 1536 bytes"}},
        {"a file cut short",
         [](const TempFolder& d) { Put(d / "dist/mods3/Baubles-1.12.jar", Bytes(d / "dist/mods3/Baubles-1.12.jar").substr(0, 1000)); },
         {"unsafe: mods3/Baubles-1.12.jar: a ZIP archive cut short",
          "changed: mods3/Baubles-1.12.jar: the folder's file has 1000 bytes", "size: mods3/Baubles-1.12.jar: mod1size=2"}},
        {"a missing file", [](const TempFolder& d) { std::filesystem::remove(PathOf(d / "dist/mods3/empty.jar")); },
         {"missing: mods3/empty.jar"}},
        {"an extra file", [](const TempFolder& d) { Put(d / "dist/mods3/new-mod.jar", ArchiveOf(30, 'n')); }, {"extra: mods3/new-mod.jar"}},
        {"an extra file with a Cyrillic name", [](const TempFolder& d) { Put(d / "dist/mods3/Новый.jar", ArchiveOf(30, 'n')); },
         {"extra: mods3/Новый.jar"}},
        {"a name whose case changed",
         [](const TempFolder& d) {
             // Removed and written anew: a rename in case only is not kept everywhere (Wine).
             const std::string bytes = Bytes(d / "dist/mods3/Baubles-1.12.jar");
             std::filesystem::remove(PathOf(d / "dist/mods3/Baubles-1.12.jar"));
             // The same bytes under a lower-case name are reported as a case drift, not as one
             // missing file and one extra file.
             Put(d / "dist/mods3/baubles-1.12.jar", bytes);
         },
         {"case: mods3/Baubles-1.12.jar: the folder's file is baubles-1.12.jar"}},
        {"Count below the entries",
         [&](const TempFolder& d) { Put(d / manifest, Replaced(Bytes(d / manifest), "Count=4", "Count=3")); },
         {"count: [modlist]: Count=3, but the entries run to mod4", "extra: mods3/Сервер-Ресурсы-1.0.jar"}},
        {"Count above the entries",
         [&](const TempFolder& d) { Put(d / manifest, Replaced(Bytes(d / manifest), "Count=4", "Count=5")); },
         {"count: [modlist]: Count=5, but the entries run to mod4"}},
        {"a program changed", [](const TempFolder& d) { Put(d / "dist/Settingss.exe", "MZ another tool"); },
         {"changed: Settingss.exe"}},
        {"a program removed", [](const TempFolder& d) { std::filesystem::remove(PathOf(d / "dist/Settingss.exe")); },
         {"missing: Settingss.exe"}},
        {"a program the manifest does not know", [](const TempFolder& d) {
             // An executable in the folder that the manifest does not list is reported as extra,
             // just as a mod would be.
             Put(d / "dist/forge-1.12.2-14.23.2.2629-installer-win.exe", "MZ forge"); },
         {"extra: forge-1.12.2-14.23.2.2629-installer-win.exe"}},
        {"an entry without its hash",
         [&](const TempFolder& d) {
             // Removing the mod2sha256 line leaves the entry without a hash, so check reports it
             // as unverified instead of comparing contents.
             Put(d / manifest, Replaced(Bytes(d / manifest),
                                        "mod2sha256=8739c76e681f900923b900c9df0ef75cf421d39cabb54650c4b9ad19b6a76d85\r\n", ""));
         },
         {"unverified: mods3/empty.jar"}},
        {"a web page saved as a mod", [](const TempFolder& d) { Put(d / "dist/mods3/jei_1.12.2-4.16.1.302.jar", "<html>"); },
         {"unsafe: mods3/jei_1.12.2-4.16.1.302.jar: not a ZIP archive", "changed: mods3/jei_1.12.2-4.16.1.302.jar",
          "size: mods3/jei_1.12.2-4.16.1.302.jar"}},
        {"a program that is none", [](const TempFolder& d) { Put(d / "dist/Settingss.exe", "<html>"); },
         {"unsafe: Settingss.exe: not a Windows program", "changed: Settingss.exe"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder dir;
        MakeFixturePack(dir / "dist", false);
        // The scan has to succeed before the change, so the manifest matches the untouched folder
        // and the change is the only drift.
        ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", dir / manifest}).code, 0);
        row.change(dir);
        const RunResult r = RunPublish({"check", dir / "dist", dir / manifest, "--unsigned"});
        // check exits with 0 when there is no drift and with 1 when there is any.
        EXPECT_EQ(r.code, row.expected.empty() ? 0 : 1) << r.out << r.err;
        if (row.expected.empty()) {
            // A clean run prints a line beginning with "OK:" instead of a list.
            EXPECT_EQ(r.out.compare(0, 3, "OK:"), 0) << r.out;
            continue;
        }
        std::vector<std::string> lines = Lines(r.out);
        ASSERT_FALSE(lines.empty());
        // The summary uses the singular only for one difference, for example "1 difference between
        // " against "3 differences between ".
        const std::string summary = std::to_string(row.expected.size()) +
                                    (row.expected.size() == 1 ? " difference between " : " differences between ");
        EXPECT_EQ(lines.back().compare(0, summary.size(), summary), 0) << lines.back();
        lines.pop_back();
        // Once the summary is dropped, there must be exactly one printed line per expected prefix,
        // in the same order.
        ASSERT_EQ(lines.size(), row.expected.size()) << r.out;
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].compare(0, row.expected[i].size(), row.expected[i]), 0) << lines[i];
    }
}

// The rows share one manifest and run in order, so each prepare step builds on the state the
// previous row left behind.
TEST(Check, JudgesTheSignatureWithTheKeyGiven) {
    TempFolder dir;
    MakeFixturePack(dir / "dist", false);
    const std::string manifest = dir / "dist/Update";
    ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", manifest}).code, 0);
    // Two separate keys: op.key signs the manifest, and other.key is used to check it against the
    // wrong publisher.
    ASSERT_EQ(RunPublish({"keygen", "--out", dir / "op.key"}).code, 0);
    ASSERT_EQ(RunPublish({"keygen", "--out", dir / "other.key"}).code, 0);
    struct Row {
        const char* name;
        std::function<void()> prepare;
        std::string key;
        std::string expected;  // empty: no difference
    };
    const std::vector<Row> rows = {
        {"unsigned", [] {}, dir / "op.key", "signature: manifest: unsigned"},
        {"signed", [&] { ASSERT_EQ(RunPublish({"sign", "--key", dir / "op.key", manifest}).code, 0); }, dir / "op.key", ""},
        {"signed, checked with the public key text", [] {},
         sync::PublicKeyText(ReadKeyFile(dir / "op.key").publicKey), ""},
        {"signed by another key", [] {}, dir / "other.key", "signature: manifest: signed by key"},
        {"changed after signing",
         [&] { Put(manifest, Replaced(Bytes(manifest), "serial=1", "serial=9")); }, dir / "op.key",
         "signature: manifest: does not verify"},
        {"signed, then a removable file appended behind carriage returns",
         [&] {
             // Signs again first, because the previous row changed the serial. Bytes are then
             // appended after the signature, including bare carriage returns and another mod
             // entry, and check must still say the manifest does not verify.
             ASSERT_EQ(RunPublish({"sign", "--key", dir / "op.key", manifest}).code, 0);
             Put(manifest, Bytes(manifest) + ";signature \rmod2=Victi.jar\r " + std::string(86, 'A'));
         },
         dir / "op.key", "signature: manifest: does not verify"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.prepare();
        // --key accepts either a key file path or the public key text, as the third row shows.
        const RunResult r = RunPublish({"check", dir / "dist", manifest, "--key", row.key});
        EXPECT_EQ(r.code, row.expected.empty() ? 0 : 1) << r.out << r.err;
        if (!row.expected.empty()) {
            // Only the start of the output is compared, because the message may carry details
            // after the prefix.
            EXPECT_EQ(r.out.compare(0, row.expected.size(), row.expected), 0) << r.out;
        }
    }
}

}  // namespace
}  // namespace qs::publish::test
