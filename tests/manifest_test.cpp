/*
 * Checks ProfileData, the program's own reader of profile files, against the platform's profile
 * functions reached key by key through IniFile, then checks the entry lists and mirror addresses
 * that ReadManifest builds on it. Test files are made as UTF-16LE with a byte-order mark, as code
 * page 1251 bytes, or by the manifest writer. They are written into a TempDir so the platform can
 * read them by path. The comparison needs the process ANSI code page to be 1251, because the
 * platform decodes files without a mark by it. UsableMirrors then decides which listed mirrors may
 * stand beside the program's own address.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "sync/manifest.h"
#include "sync/manifest_writer.h"
#include "util/crypto.h"
#include "test_support.h"
#include "util/ini_file.h"
#include "util/strings.h"

using namespace qs;
using namespace qs::test;
using qs::sync::ProfileData;

namespace {

// Writes FF FE, then each UTF-16 unit low byte first; a unit is 16 bits on this platform, so L"A"
// becomes FF FE 41 00.
std::string Utf16LeWithBom(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    return bytes;
}

// Bytes of the text in code page 1251 (what a Russian Windows writes as "ANSI").
std::string Cp1251(const std::wstring& text) {
    // The first call, with no buffer, returns the byte count that the second call fills; each text
    // given here is representable in code page 1251, so no character is replaced.
    int n = WideCharToMultiByte(1251, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(1251, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    return bytes;
}

// A manifest with every kind of key, as the publisher writes it: a name with a leading blank and
// one in quotes are written so that they read back whole.
std::string WrittenManifest(const std::wstring& name) {
    sync::ManifestContent content;
    content.lastVersion = L"1.2.6.2";
    content.serial = 7;
    content.updateProgram = sync::PublishedFile{L"Update.exe", 4096, crypto::Sha256Of("program").value()};
    // Among the mods, one of zero bytes carries the hash of no bytes, and a quoted name must read
    // back with its quotes.
    content.mods = {{name, 1536, crypto::Sha256Of("first").value()}, {L" lead.jar", 0, crypto::Sha256Of("").value()},
                    {L"'quoted'.jar", 2560, crypto::Sha256Of("third").value()}};
    content.removable = {L"old.jar"};
    return sync::WriteManifest(content);
}

// Every manifest file below is read key by key through the platform's profile functions and
// once through ProfileData; the answers must be the same for every section and key asked.
TEST(ManifestReader, ReadsLikeTheProfileFunctions) {
    // The platform decodes a file without a byte-order mark by the active ANSI code page, so the
    // 1251 files would read differently under another one; the ASSERT stops the test rather than
    // compare that.
    ASSERT_EQ(GetACP(), 1251u) << "the tests run with the Russian ANSI code page";
    struct File {
        const char* name;
        std::string bytes;
    };
    // Each file targets one trap: name case, duplicates, blanks, quotes, comments, encodings, line
    // ends, broken headers, number forms, non-ASCII blanks, control characters, an empty file, the
    // writer's output and a signed one.
    const File files[] = {
        {"mixed-case names", "[ModList]\r\nCOUNT=2\r\nMod1=Foo.JAR\r\nmOD1SIZE=12\r\nMOD2=bar.jar\r\n[DELLIST]\r\ncount=1\r\n"
                             "MOD1=x.jar\r\n[update]\r\nLastVersion=1.2.6.2\r\n"},
        {"duplicate keys and sections", "[modlist]\r\nCount=1\r\nmod1=first.jar\r\nMOD1=second.jar\r\nmod1size=5\r\n"
                                        "mod1size=6\r\n[modlist]\r\nmod2=later.jar\r\nCount=9\r\n[dellist]\r\nCount=2\r\n"},
        {"blanks around names and values", "  [modlist]  \r\n  Count =  3 \r\nmod1\t=\t spaced name.jar  \r\nmod2=\r\n"
                                           " mod3 =x=y.jar\r\n\tmod1size = 42\t\r\nmod2size= -7 \r\n"},
        {"quotes", "[modlist]\r\nCount=\"4\"\r\nmod1=\"quoted.jar\"\r\nmod2='single.jar'\r\nmod3=\"unbalanced.jar\r\n"
                   "mod4=\"\"\r\nmod5=\"\r\nmod6='mixed.jar\"\r\nmod1size=\"12\"\r\n"},
        {"comments", ";comment\r\n[modlist]\r\n; Count=9\r\nCount=2 ; trailing\r\n#mod1=hash.jar\r\nmod1=a.jar ; not a "
                     "comment\r\n;mod2=b.jar\r\nmod2size=3\r\n"},
        {"UTF-16LE with byte-order mark",
         Utf16LeWithBom(L"[modlist]\r\nCount=2\r\nmod1=Мод Ёлка.jar\r\nmod1size=100\r\nmod2=日本.jar\r\n[dellist]\r\n"
                        L"Count=1\r\nmod1=старый.jar\r\n")},
        {"ANSI 1251", Cp1251(L"[modlist]\r\nCount=2\r\nmod1=Мод Ёлка.jar\r\nmod1size=100\r\nmod2=Щит.zip\r\n[dellist]\r\n"
                             L"Count=1\r\nmod1=старый.jar\r\n")},
        {"line feeds only", "[modlist]\nCount=2\nmod1=lf.jar\nmod2=two.jar\nmod2size=8\n"},
        {"carriage returns only", "[modlist]\rCount=1\rmod1=cr.jar\r"},
        {"odd section lines", "mod1=before.jar\r\n[ modlist ]\r\nCount=1\r\n[modlist\r\nmod1\r\n[modlist]x\r\nmod1=after.jar\r\n"
                              "Count=3\r\n[dellist]]\r\nCount=4\r\n"},
        {"integers", "[modlist]\r\nCount=0x10\r\nmod1size=+3\r\nmod2size=12abc\r\nmod3size=99999999999\r\nmod4size=\r\n"
                     "mod5size=-0\r\nmod6size= 7 \r\n[dellist]\r\nCount=-2\r\n"},
        {"no-break spaces around names and values (ANSI)",
         Cp1251(L"[\u00A0modlist\u00A0]\r\n\u00A0Count=1\r\nmod1=\u00A0nbsp.jar\u00A0\r\nmod2\u00A0=x.jar\r\n[modlist\u00A0]\r\n"
                L"Count=2\r\n[dellist]\r\nCount=\u00A02\r\n")},
        {"no-break spaces around names and values (UTF-16)",
         Utf16LeWithBom(L"[modlist]\r\nCount=2\u00A0\r\nmod1=\u00A0nbsp.jar\u00A0\r\n\u00A0mod2=y.jar\r\nmod3=\u3000wide.jar\u2003\r\n")},
        {"other control blanks", "[modlist]\r\nCount=3\r\nmod1=\vvt.jar\v\r\nmod2=\fff.jar\f\r\nmod3=\x1a" "eof.jar\x1a\r\n"
                                 "\vmod1size=4\r\n"},
        {"empty file", ""},
        {"written by the manifest writer (ASCII)", WrittenManifest(L"Mod Elka.jar")},
        {"written by the manifest writer (Cyrillic: UTF-16)", WrittenManifest(L"Мод Ёлка.jar")},
        {"written by the manifest writer (UTF-16)", WrittenManifest(L"日本 мод.jar")},
        {"signed", WrittenManifest(L"a.jar") + ";signature 0123456789abcdef AAAA\r\n"},
    };
    // Odd section names mirror the broken headers in the files, so whether either reader takes "[
    // modlist ]" or "[modlist]x" as some section is pinned too.
    const std::vector<std::wstring> sections = {L"modlist", L"MODLIST", L"dellist", L"Update", L" modlist ", L"modlist]x",
                                                L"dellist]", L"\u00A0modlist\u00A0", L"modlist\u00A0"};
    // The keys include ones the files comment out, ones with no-break spaces and the signature
    // line itself, so both readers must also agree on lines that start with ';' or '#'.
    const std::vector<std::wstring> keys = {L"Count",   L"count", L"mod1",     L"mod2",     L"mod3",     L"mod4",
                                            L"mod5",    L"mod6",  L"mod1size", L"mod2size", L"mod3size", L"mod4size",
                                            L"mod5size", L"mod6size", L"lastversion", L"#mod1", L";mod2", L"mod",
                                            L"\u00A0Count", L"mod2\u00A0", L"\u00A0mod2", L"mod1bytes",
                                            L"mod1sha256", L"mod2bytes", L"serial", L"exebytes", L"exesha256",
                                            L";signature 0123456789abcdef AAAA", L";signature"};
    TempDir dir;
    int index = 0;
    for (const File& file : files) {
        SCOPED_TRACE(file.name);
        const std::wstring path = dir / (L"manifest" + std::to_wstring(++index) + L".ini");
        WriteFileBytes(path, file.bytes);
        // IniFile asks the platform for each key; ProfileData::Load reads the same file once and
        // answers from memory.
        const IniFile perKey(path);
        const ProfileData once = ProfileData::Load(path);
        for (const auto& section : sections) {
            for (const auto& key : keys) {
                SCOPED_TRACE(WideToUtf8(L"[" + section + L"] " + key));
                // Neither "<def>" nor -5 appears in any file, so a default from one reader against
                // a value from the other, or an absent key against an empty value, shows as a
                // mismatch.
                EXPECT_EQ(once.ReadString(section, key, L"<def>"), perKey.ReadString(section, key, L"<def>"));
                EXPECT_EQ(once.ReadInteger(section, key, -5), perKey.ReadInteger(section, key, -5));
            }
        }
    }
}

// An absent file is no error: every read returns the caller's default.
TEST(ManifestReader, MissingFileReadsAsEmpty) {
    TempDir dir;
    const ProfileData data = ProfileData::Load(dir / L"absent.ini");
    EXPECT_EQ(data.ReadString(L"modlist", L"mod1", L"d"), L"d");
    EXPECT_EQ(data.ReadInteger(L"modlist", L"Count", 0), 0);
}

// Windows reads a file with a UTF-8 byte-order mark as ANSI: the mark's bytes become part of the
// first line, so a section header on that line is not one. (Wine recognises the mark; the
// program follows Windows, where it runs.)
TEST(ManifestReader, Utf8ByteOrderMarkIsNotRecognised) {
    const ProfileData data = ProfileData::Parse("\xEF\xBB\xBF[modlist]\r\nCount=1\r\nmod1=a.jar\r\n[dellist]\r\nCount=1\r\n");
    // Count falls to the default 0 for modlist, while dellist, on a later line, still reads 1.
    EXPECT_EQ(data.ReadInteger(L"modlist", L"Count", 0), 0);
    EXPECT_EQ(data.ReadInteger(L"dellist", L"Count", 0), 1);
}

// Count is kept as declaredCount, but entries run only up to the last index whose name or size key
// is present. For example, Count=5 with mod1, mod3size and mod4 gives four entries, and the
// missing names are empty. Keys must match modN exactly, so mod02 is not mod2. A size key alone
// holds a mod entry but not a removable one. A Count that is negative, not a number or beyond 32
// bits gives no entries, so Count=4294967297 (2^32 + 1) is not wrapped to 1. A size beyond 32 bits
// or not a number reads as 0.
TEST(ManifestEntries, CountIsBoundByTheEntriesTheFileHolds) {
    struct Row {
        const char* name;
        std::string ini;
        long long declaredMods;
        // Each expected mod as its name and its sizeKb.
        std::vector<std::pair<std::wstring, int>> mods;
        std::vector<std::wstring> removable;
    };
    const Row rows[] = {
        {"plain", "[modlist]\r\nCount=2\r\nmod1=a.jar\r\nmod1size=10\r\nmod2=b.jar\r\nmod2size=20\r\n[dellist]\r\nCount=1\r\n"
                  "mod1=old.jar\r\n",
         2, {{L"a.jar", 10}, {L"b.jar", 20}}, {L"old.jar"}},
        {"entries beyond Count are not read", "[modlist]\r\nCount=1\r\nmod1=a.jar\r\nmod2=b.jar\r\n", 1, {{L"a.jar", 0}}, {}},
        {"the largest Count", "[modlist]\r\nCount=2147483647\r\nmod1=a.jar\r\nmod2=b.jar\r\nmod2size=4\r\n[dellist]\r\n"
                              "Count=2147483647\r\nmod1=x.jar\r\n",
         2147483647, {{L"a.jar", 0}, {L"b.jar", 4}}, {L"x.jar"}},
        {"a gap reads as an empty name", "[modlist]\r\nCount=5\r\nmod1=a.jar\r\nmod3size=7\r\nmod4=d.jar\r\n", 5,
         {{L"a.jar", 0}, {L"", 0}, {L"", 7}, {L"d.jar", 0}}, {}},
        {"a size alone holds its entry", "[modlist]\r\nCount=3\r\nmod1=a.jar\r\nmod2size=9\r\n", 3, {{L"a.jar", 0}, {L"", 9}}, {}},
        {"numbers with leading zeros are other keys", "[modlist]\r\nCount=3\r\nmod1=a.jar\r\nmod02=b.jar\r\nmod003size=4\r\n", 3,
         {{L"a.jar", 0}}, {}},
        {"sizes do not hold removable entries", "[dellist]\r\nCount=4\r\nmod1=x.jar\r\nmod4size=1\r\n", 0, {}, {L"x.jar"}},
        {"a key without value holds nothing", "[modlist]\r\nCount=3\r\nmod1=a.jar\r\nmod3\r\n", 3, {{L"a.jar", 0}}, {}},
        {"negative Count", "[modlist]\r\nCount=-3\r\nmod1=a.jar\r\n", -3, {}, {}},
        {"Count that is no number", "[modlist]\r\nCount=many\r\nmod1=a.jar\r\n", 0, {}, {}},
        {"Count beyond 32 bits", "[modlist]\r\nCount=4294967297\r\nmod1=a.jar\r\n", 0, {}, {}},
        {"size beyond 32 bits or no number", "[modlist]\r\nCount=2\r\nmod1=a.jar\r\nmod1size=4294967297\r\nmod2=b.jar\r\n"
                                             "mod2size=1k\r\n",
         2, {{L"a.jar", 0}, {L"b.jar", 0}}, {}},
        {"no sections", "", 0, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const sync::Manifest m = sync::ReadManifest(ProfileData::Parse(row.ini));
        // The declared count as read, even -3 or 2147483647.
        EXPECT_EQ(m.mods.declaredCount, row.declaredMods);
        ASSERT_EQ(m.mods.entries.size(), row.mods.size());
        // count is the number of entries held, not the declared count.
        EXPECT_EQ(m.mods.count, static_cast<int>(row.mods.size()));
        for (size_t i = 0; i < row.mods.size(); ++i) {
            EXPECT_EQ(m.mods.entries[i].name, row.mods[i].first) << i;
            EXPECT_EQ(m.mods.entries[i].sizeKb, row.mods[i].second) << i;
        }
        ASSERT_EQ(m.removable.entries.size(), row.removable.size());
        for (size_t i = 0; i < row.removable.size(); ++i) EXPECT_EQ(m.removable.entries[i].name, row.removable[i]) << i;
    }
}

}  // namespace

// The mirrors section: which entries are read, and which of them may stand beside the program's
// own address.
TEST(ManifestMirrors, ReadsValidBaseUrlsInOrder) {
    // Each row appends its mirrors section to an empty modlist and lists the addresses
    // ReadManifest must keep, in order.
    struct Row {
        const char* what;
        const char* section;
        std::vector<std::wstring> expected;
    };
    // Only http and https addresses with a host are read; the scheme may be in any case and may be
    // followed by a port. A path is allowed, but a trailing slash, blank, query, fragment, user
    // part or backslash is not. A Count is required, gaps are skipped, and no index past 16 is
    // read, however large Count is.
    const Row rows[] = {
        {"no section", "", {}},
        {"two in order", "[mirrors]\r\nCount=2\r\nurl1=https://a.example/q\r\nurl2=http://127.0.0.1:8080\r\n",
         {L"https://a.example/q", L"http://127.0.0.1:8080"}},
        {"entries past Count are not read", "[mirrors]\r\nCount=1\r\nurl1=https://a.example\r\nurl2=https://b.example\r\n",
         {L"https://a.example"}},
        {"no Count", "[mirrors]\r\nurl1=https://a.example\r\n", {}},
        {"a gap is skipped", "[mirrors]\r\nCount=3\r\nurl1=https://a.example\r\nurl3=https://c.example/x/y\r\n",
         {L"https://a.example", L"https://c.example/x/y"}},
        {"malformed ones are left out",
         "[mirrors]\r\nCount=9\r\nurl1=https://a.example/\r\nurl2=ftp://b.example\r\nurl3=https://\r\n"
         "url4=https://c.example/a b\r\nurl5=https://d.example/x?y=1\r\nurl6=https://e.example/x#y\r\n"
         "url7=https://user@f.example\r\nurl8=https://g.example\\x\r\nurl9=HTTPS://H.example:443/files\r\n",
         {L"HTTPS://H.example:443/files"}},
        {"a huge Count reads at most sixteen",
         "[mirrors]\r\nCount=100000\r\nurl1=https://a.example\r\nurl17=https://q.example\r\n", {L"https://a.example"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The empty modlist keeps the rest of the manifest well-formed, so only the mirrors differ
        // between rows.
        const std::string ini = std::string("[modlist]\r\nCount=0\r\n") + row.section;
        EXPECT_EQ(sync::ReadManifest(ProfileData::Parse(ini)).mirrors, row.expected);
    }
}

// An https own address drops http mirrors, while an http own address keeps both. The own address
// itself and repeats are dropped, with hosts compared without case and the first spelling kept. An
// entry that is no base URL is dropped here too.
TEST(ManifestMirrors, UsableBesideTheOwnAddress) {
    struct Row {
        const char* what;
        std::wstring own;
        std::vector<std::wstring> listed;
        std::vector<std::wstring> usable;
    };
    const Row rows[] = {
        {"https own host refuses http mirrors", L"https://files.example/q",
         {L"http://a.example", L"https://b.example/q"}, {L"https://b.example/q"}},
        {"http own host takes both", L"http://127.0.0.1:1/dist",
         {L"http://a.example", L"https://b.example"}, {L"http://a.example", L"https://b.example"}},
        {"the own address and repeats are left out", L"https://files.example/q",
         {L"https://FILES.example/q", L"https://b.example", L"https://B.EXAMPLE"}, {L"https://b.example"}},
        {"an entry that is no base URL is never used", L"http://own.example", {L"http://a.example/"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        sync::Manifest manifest;
        // Set directly, past the reader's checks, so UsableMirrors must check the form itself.
        manifest.mirrors = row.listed;
        EXPECT_EQ(sync::UsableMirrors(manifest, row.own), row.usable);
    }
}
