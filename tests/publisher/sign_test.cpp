// keygen and sign: the key file, the signature line the program checks, and what sign refuses.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "key_file.h"
#include "publish_test_support.h"
#include "sync/signature.h"

namespace qs::publish::test {
namespace {

// Drops trailing newlines, then keeps what follows the last one left: "info\nKEY\n\n" gives "KEY",
// and text with no newline is returned whole.
std::string LastLine(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t.substr(t.rfind('\n') == std::string::npos ? 0 : t.rfind('\n') + 1);
}

crypto::PublicKey MakeKey(const std::string& path) {
    // keygen's stdout ends with the public key line, which is why LastLine is enough to find it.
    const RunResult r = RunPublish({"keygen", "--out", path});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::optional<crypto::PublicKey> key = sync::ParsePublicKey(LastLine(r.out));
    EXPECT_TRUE(key.has_value()) << r.out;
    // On failure the EXPECTs record it and a default PublicKey comes back, so the caller's later
    // comparisons fail instead of the test aborting here.
    return key.value_or(crypto::PublicKey{});
}

TEST(Keygen, PrintsThePublicKeyLastAndNeverOverwrites) {
    TempFolder dir;
    const crypto::PublicKey key = MakeKey(dir / "op.key");
    // The key file must hold the same public key that was printed.
    EXPECT_EQ(ReadKeyFile(dir / "op.key").publicKey, key);
    EXPECT_EQ(sync::PublicKeyText(key).size(), 88u);
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat((dir / "op.key").c_str(), &st), 0);
    // Only the owner may read and write the private key file; every group and other bit must be
    // clear.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
    // public-key prints it again from the key file.
    EXPECT_EQ(RunPublish({"public-key", dir / "op.key"}).out, sync::PublicKeyText(key) + "\n");
    // The snapshot lets the test show that the refused keygen below, which exits with 2, leaves
    // the existing file unchanged byte for byte.
    const std::string first = Bytes(dir / "op.key");
    EXPECT_EQ(RunPublish({"keygen", "--out", dir / "op.key"}).code, 2);
    EXPECT_EQ(Bytes(dir / "op.key"), first);
    // --quiet leaves the key alone on stdout, for scripts.
    const RunResult quiet = RunPublish({"keygen", "--out", dir / "second.key", "--quiet"});
    ASSERT_EQ(quiet.code, 0);
    // With --quiet, stdout is exactly the key line read back from the new file, and nothing else.
    EXPECT_EQ(quiet.out, sync::PublicKeyText(ReadKeyFile(dir / "second.key").publicKey) + "\n");
}

TEST(Sign, TheProgramsVerifierAcceptsItAndRejectsAnyChange) {
    struct Row {
        const char* name;
        bool withUtf16Name;
        bool asciiOnly;
    };
    // Each row builds its own pack in a fresh folder; withUtf16Name goes to MakeFixturePack, and
    // asciiOnly then removes the Cyrillic-named jar so no non-ASCII name is left.
    for (const Row row : {Row{"ASCII", false, true}, Row{"Cyrillic", false, false}, Row{"beyond code page 1251", true, false}}) {
        SCOPED_TRACE(row.name);
        TempFolder dir;
        MakeFixturePack(dir / "dist", row.withUtf16Name);
        if (row.asciiOnly) std::filesystem::remove(PathOf(dir / "dist/mods3/Сервер-Ресурсы-1.0.jar"));
        const std::string manifest = dir / "dist/Update";
        // scan writes the unsigned manifest, and its bytes are kept to prove that sign only
        // appends to them.
        ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", manifest}).code, 0);
        const std::string unsigned_ = Bytes(manifest);
        const crypto::PublicKey key = MakeKey(dir / "op.key");
        const RunResult r = RunPublish({"sign", "--key", dir / "op.key", manifest});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string signed_ = Bytes(manifest);
        // The signed file must begin with every unsigned byte unchanged, with the signature after
        // them.
        EXPECT_EQ(signed_.compare(0, unsigned_.size(), unsigned_), 0) << "the content stays as it was";
        EXPECT_EQ(sync::VerifySignatures(signed_, {key}), sync::SignatureVerdict::Valid);
        // Only packs that still hold a non-ASCII name expect the UTF-16 form.
        EXPECT_EQ(sync::SplitSignatures(signed_).utf16, !row.asciiOnly);
        // One byte changed anywhere before the signature: refused.
        for (size_t at : {size_t{0}, unsigned_.size() / 2, unsigned_.size() - 3}) {
            std::string flipped = signed_;
            // Flips the lowest bit at the first byte, at the middle and three bytes before the end
            // of the unsigned content; no such copy may verify as Valid.
            flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
            EXPECT_NE(sync::VerifySignatures(flipped, {key}), sync::SignatureVerdict::Valid) << at;
        }
        // check, given the same key, accepts the folder against the signed manifest and exits with
        // 0.
        EXPECT_EQ(RunPublish({"check", dir / "dist", manifest, "--key", dir / "op.key"}).code, 0);
    }
}

TEST(Sign, ReplacesItsLinesOrAddsOneForKeyRotation) {
    TempFolder dir;
    MakeFixturePack(dir / "dist", false);
    const std::string manifest = dir / "dist/Update";
    ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", manifest}).code, 0);
    const crypto::PublicKey oldKey = MakeKey(dir / "old.key"), newKey = MakeKey(dir / "new.key");
    ASSERT_EQ(RunPublish({"sign", "--key", dir / "old.key", manifest}).code, 0);
    // Signing a second time with the same key must leave one signature line, not two.
    ASSERT_EQ(RunPublish({"sign", "--key", dir / "old.key", manifest}).code, 0);
    EXPECT_EQ(sync::SplitSignatures(Bytes(manifest)).lines.size(), 1u) << "re-signing replaces the line";
    // --add keeps the old key's line and adds one for the new key, so a client holding either key
    // accepts the file during a rotation.
    ASSERT_EQ(RunPublish({"sign", "--key", dir / "new.key", manifest, "--add"}).code, 0);
    const std::string both = Bytes(manifest);
    EXPECT_EQ(sync::SplitSignatures(both).lines.size(), 2u);
    EXPECT_EQ(sync::VerifySignatures(both, {oldKey}), sync::SignatureVerdict::Valid);
    EXPECT_EQ(sync::VerifySignatures(both, {newKey}), sync::SignatureVerdict::Valid);
    // Adding again with a key that has already signed must not create a third line.
    ASSERT_EQ(RunPublish({"sign", "--key", dir / "new.key", manifest, "--add"}).code, 0);
    EXPECT_EQ(sync::SplitSignatures(Bytes(manifest)).lines.size(), 2u) << "a key signs once";
    // Without --add every other key's line is dropped, so the old key then finds no line at all
    // (UnknownKey) rather than a wrong one.
    ASSERT_EQ(RunPublish({"sign", "--key", dir / "new.key", manifest}).code, 0);
    const std::string rotated = Bytes(manifest);
    EXPECT_EQ(sync::VerifySignatures(rotated, {oldKey}), sync::SignatureVerdict::UnknownKey);
    EXPECT_EQ(sync::VerifySignatures(rotated, {newKey}), sync::SignatureVerdict::Valid);
}

TEST(Sign, RefusesWhatTheProgramWouldNotAcceptAndChangesNothing) {
    // Any well-formed 64-digit hex hash works here; the rows differ only in the rule they break.
    const std::string hash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    struct Row {
        const char* name;
        std::string manifest;
        std::string named;  // stderr names the fault
    };
    // Each row breaks one rule the program enforces, and named is text that stderr must contain so
    // the fault can be identified.
    const Row rows[] = {
        {"no serial", "[Update]\r\n[modlist]\r\nCount=1\r\nmod1=a.jar\r\nmod1bytes=0\r\nmod1sha256=" + hash + "\r\n",
         "serial"},
        {"an entry without its hash", "[Update]\r\nserial=2\r\n[modlist]\r\nCount=1\r\nmod1=a.jar\r\nmod1bytes=0\r\n",
         "mod1 (a.jar)"},
        {"an entry without its size", "[Update]\r\nserial=2\r\n[modlist]\r\nCount=1\r\nmod1=a.jar\r\nmod1sha256=" + hash +
                                          "\r\n",
         "mod1 (a.jar)"},
        {"a malformed hash", "[Update]\r\nserial=2\r\n[modlist]\r\nCount=1\r\nmod1=a.jar\r\nmod1bytes=0\r\nmod1sha256=xyz\r\n",
         "malformed"},
        {"an unsafe name", "[Update]\r\nserial=2\r\n[modlist]\r\nCount=1\r\nmod1=..\\a.jar\r\nmod1bytes=0\r\nmod1sha256=" +
                               hash + "\r\n",
         "..\\a.jar"},
        {"an empty name", "[Update]\r\nserial=2\r\n[modlist]\r\nCount=1\r\nmod1=\r\nmod1bytes=0\r\nmod1sha256=" + hash + "\r\n",
         "mod1"},
        {"Count below the entries", "[Update]\r\nserial=2\r\n[modlist]\r\nCount=0\r\nmod1=a.jar\r\nmod1bytes=0\r\nmod1sha256=" +
                                        hash + "\r\n",
         "Count=0"},
        {"an unsafe removable name", "[Update]\r\nserial=2\r\n[modlist]\r\nCount=0\r\n[dellist]\r\nCount=1\r\nmod1=CON\r\n",
         "CON"},
        {"a program's size without its hash", "[Update]\r\nserial=2\r\nexebytes=10\r\n[modlist]\r\nCount=0\r\n", "Update.exe"},
        {"no manifest at all", "<html>not found</html>", "[modlist]"},
    };
    TempFolder dir;
    MakeKey(dir / "op.key");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rewritten for each row, so every case starts from its own bytes.
        Put(dir / "Update", row.manifest);
        const RunResult r = RunPublish({"sign", "--key", dir / "op.key", dir / "Update"});
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(row.named), std::string::npos) << r.err;
        // A refusal must leave the file exactly as it was, with no signature appended.
        EXPECT_EQ(Bytes(dir / "Update"), row.manifest);
    }
    // The same manifest made complete is signed.
    Put(dir / "Update", "[Update]\r\nserial=2\r\n[modlist]\r\nCount=1\r\nmod1=a.jar\r\nmod1bytes=0\r\nmod1sha256=" + hash);
    // This manifest has no final CRLF after the hash, yet it still signs and verifies.
    EXPECT_EQ(RunPublish({"sign", "--key", dir / "op.key", dir / "Update"}).code, 0);
    EXPECT_EQ(sync::VerifySignatures(Bytes(dir / "Update"), {ReadKeyFile(dir / "op.key").publicKey}),
              sync::SignatureVerdict::Valid);
}

TEST(Sign, NeedsAPrivateKeyFile) {
    TempFolder dir;
    MakeFixturePack(dir / "dist", false);
    ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", dir / "Update"}).code, 0);
    const crypto::PublicKey key = MakeKey(dir / "op.key");
    // A file holding only the public key text, a key file whose private value is damaged, and a
    // file that does not exist: each must be refused.
    Put(dir / "op.pub", sync::PublicKeyText(key) + "\n");
    Put(dir / "damaged.key", "quillsync-publish private key (ECDSA P-256)\nprivate=AAAA\n");
    for (const char* keyFile : {"op.pub", "damaged.key", "absent.key"}) {
        SCOPED_TRACE(keyFile);
        const RunResult r = RunPublish({"sign", "--key", dir / keyFile, dir / "Update"});
        EXPECT_EQ(r.code, 2);
        // stderr must name the key file that was refused.
        EXPECT_NE(r.err.find(keyFile), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace qs::publish::test
