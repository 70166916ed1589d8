// Which manifests a program with built-in publisher keys accepts: signatures, serials, and what a
// signed manifest must pin down; the serial remembered in the data folder; one manifest signed by
// the openssl command-line tool as a signer that shares no code with the program.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "signing_support.h"
#include "sync/manifest_acceptance.h"
#include "sync/manifest_trust.h"
#include "sync/signature.h"
#include "test_support.h"
#include "util/base64.h"
#include "util/files.h"
#include "util/text.h"

using namespace qs;
using namespace qs::test;
using sync::ManifestRefusal;

namespace {

// A failed generation is recorded and a default KeyPair is returned, so the test goes on and fails
// where the key is used.
crypto::KeyPair NewKey() {
    std::optional<crypto::KeyPair> pair = crypto::GenerateP256();
    EXPECT_TRUE(pair.has_value());
    return pair.value_or(crypto::KeyPair{});
}

// Joins each key's PublicKeyText with commas and parses the result with PublisherTrustOf; this is
// the same text form the ManifestAcceptance fixture passes to InstallPublisherKeys. An empty list
// gives empty text, as in a build without keys.
sync::PublisherTrust TrustIn(const std::vector<crypto::KeyPair>& keys) {
    std::string text;
    for (const crypto::KeyPair& key : keys) {
        if (!text.empty()) text += ',';
        text += sync::PublicKeyText(key.publicKey);
    }
    return sync::PublisherTrustOf(text);
}

// 64 hex digits used for every pinned hash; only their form is read, and no file is hashed against
// them.
const char kHash[] = "a3f1c2d4e5b6978812345678abcdef0123456789abcdef0123456789abcdef01";

// A manifest as the publisher writes it: code page 1251 (a Cyrillic name), every file pinned.
std::string Content(const std::string& serialLine = "serial=5") {
    // serialLine replaces the serial line whole: Content("") leaves an empty line there, which is
    // the "no serial" manifest. mod2's name is written as single-byte code page 1251 bytes, and
    // the dellist holds one entry.
    return "[Update]\r\nlastversion=1.2.6.2\r\n" + serialLine + "\r\nexebytes=1000\r\nexesha256=" + kHash +
           "\r\n\r\n[modlist]\r\nCount=2\r\nmod1=jei_1.12.2.jar\r\nmod1size=1\r\nmod1bytes=1000\r\nmod1sha256=" + kHash +
           "\r\nmod2=\xD1\xE5\xF0\xE2\xE5\xF0-1.0.jar\r\nmod2size=2\r\nmod2bytes=2000\r\nmod2sha256=" + kHash +
           "\r\n\r\n[dellist]\r\nCount=1\r\nmod1=OptiFine.jar\r\n";
}

std::string Utf16Content() {
    // kHash is widened character by character, which keeps its ASCII digits.
    const std::wstring text = L"[Update]\r\nserial=5\r\n[modlist]\r\nCount=1\r\nmod1=模组-1.0.jar\r\nmod1bytes=3\r\nmod1sha256=" +
                              std::wstring(kHash, kHash + 64) + L"\r\n";
    // FF FE, then the text as UTF-16LE, as the reader expects a UTF-16 manifest.
    return "\xFF\xFE" + text::EncodeUtf16Le(text);
}

// The file with one bit flipped in the first occurrence of `inside`, at its `offset`-th byte.
std::string FlipBit(std::string file, const std::string& inside, size_t offset = 0) {
    // XOR with 0x01 changes the lowest bit. Offset 7 in "serial=5" turns '5' (0x35) into '4'
    // (0x34), and offset 10 in "mod1bytes=1000" turns its first '1' into '0'.
    const size_t at = file.find(inside);
    EXPECT_NE(at, std::string::npos) << inside;
    // On a miss the failure is recorded and the file is returned unchanged.
    if (at != std::string::npos) file[at + offset] = static_cast<char>(file[at + offset] ^ 0x01);
    return file;
}

// The same file with one bit flipped in the signature's r‖s (the line itself stays well-formed).
std::string FlipSignatureBit(const std::string& file) {
    // Splits the file into the signed content and its signature lines; exactly one line is
    // expected.
    sync::SignedParts parts = sync::SplitSignatures(file);
    EXPECT_EQ(parts.lines.size(), 1u);
    if (parts.lines.empty()) return file;
    sync::SignatureLine line = parts.lines[0];
    // Byte 40 of r‖s lies in s, and the Base64 text stays well-formed, so the judgement must be
    // BadSignature, not Damaged.
    line.signature[40] ^= 0x10;
    // Rebuilt in the file's own encoding, so only the signature's value differs.
    return std::string(parts.content) + sync::SignatureLineBytes(line, parts.utf16);
}

struct JudgeRow {
    const char* name;
    std::string file;
    sync::PublisherTrust trust;
    // The highest serial remembered before this download; nullopt when nothing has been accepted
    // yet.
    std::optional<std::uint64_t> highestAccepted;
    ManifestRefusal refusal;
    std::optional<std::uint64_t> remembered;  // what the program remembers afterwards
};

TEST(ManifestTrust, JudgesSignaturesAndSerials) {
    const crypto::KeyPair oldKey = NewKey(), newKey = NewKey(), stranger = NewKey();
    // trusted knows only the old key, rotated knows both, and newOnly knows only the new one;
    // noKeys stands for a build without keys.
    const sync::PublisherTrust trusted = TrustIn({oldKey}), rotated = TrustIn({oldKey, newKey}),
                               newOnly = TrustIn({newKey}), noKeys = sync::PublisherTrustOf("");
    const std::string valid = SignedManifest(Content(), {oldKey});
    ASSERT_FALSE(valid.empty());

    // A signature from any one trusted key is enough, even after an untrusted line. A change
    // anywhere in the signed bytes gives BadSignature, while bytes after the signature give
    // Damaged. Without keys everything is taken, even a bad signature, and no serial is
    // remembered. With keys, a serial below the remembered one is refused, an equal one is
    // accepted with nothing new to remember, and a missing or non-numeric serial is refused.
    const JudgeRow rows[] = {
        {"valid signature", valid, trusted, std::nullopt, ManifestRefusal::None, 5},
        {"a bit flipped in modlist", FlipBit(valid, "mod1bytes=1000", 10), trusted, std::nullopt,
         ManifestRefusal::BadSignature, std::nullopt},
        {"a bit flipped in a name", FlipBit(valid, "jei_"), trusted, std::nullopt, ManifestRefusal::BadSignature,
         std::nullopt},
        {"a bit flipped in the Cyrillic name", FlipBit(valid, "\xD1\xE5\xF0"), trusted, std::nullopt,
         ManifestRefusal::BadSignature, std::nullopt},
        {"a bit flipped in serial", FlipBit(valid, "serial=5", 7), trusted, std::nullopt, ManifestRefusal::BadSignature,
         std::nullopt},
        {"a bit flipped in the signature", FlipSignatureBit(valid), trusted, std::nullopt, ManifestRefusal::BadSignature,
         std::nullopt},
        {"a line added after the signature", valid + "[modlist]\r\nmod3=evil.jar\r\n", trusted, std::nullopt,
         ManifestRefusal::Damaged, std::nullopt},
        {"the signature line cut short", valid.substr(0, valid.size() - 10) + "\r\n", trusted, std::nullopt,
         ManifestRefusal::Damaged, std::nullopt},
        {"signed by an unknown key", SignedManifest(Content(), {stranger}), trusted, std::nullopt,
         ManifestRefusal::UnknownKey, std::nullopt},
        {"an unknown key's signature line, then a built-in one's", SignedManifest(Content(), {stranger, oldKey}),
         trusted, std::nullopt, ManifestRefusal::None, 5},
        {"rotation: signed by the old and the new key, a build with both", SignedManifest(Content(), {oldKey, newKey}),
         rotated, std::nullopt, ManifestRefusal::None, 5},
        {"rotation: signed by the old and the new key, a build with the new one alone",
         SignedManifest(Content(), {oldKey, newKey}), newOnly, std::nullopt, ManifestRefusal::None, 5},
        {"rotation: signed by the new key alone, a build with the old one alone", SignedManifest(Content(), {newKey}),
         trusted, std::nullopt, ManifestRefusal::UnknownKey, std::nullopt},
        {"unsigned in a build with keys", Content(), trusted, std::nullopt, ManifestRefusal::Unsigned, std::nullopt},
        {"unsigned in a build without keys", Content(), noKeys, std::nullopt, ManifestRefusal::None, std::nullopt},
        {"a bad signature in a build without keys", FlipSignatureBit(valid), noKeys, 9, ManifestRefusal::None,
         std::nullopt},
        {"a mistyped key list trusts no signature", valid, sync::PublisherTrustOf("not a key"), std::nullopt,
         ManifestRefusal::UnknownKey, std::nullopt},
        {"a lower serial", valid, trusted, 6, ManifestRefusal::OlderSerial, std::nullopt},
        {"an equal serial", valid, trusted, 5, ManifestRefusal::None, std::nullopt},
        {"a higher serial", valid, trusted, 4, ManifestRefusal::None, 5},
        {"no serial", SignedManifest(Content(""), {oldKey}), trusted, std::nullopt, ManifestRefusal::NoSerial,
         std::nullopt},
        {"a serial that is no number", SignedManifest(Content("serial=5a"), {oldKey}), trusted, std::nullopt,
         ManifestRefusal::NoSerial, std::nullopt},
        {"UTF-16 signed", SignedManifest(Utf16Content(), {oldKey}), trusted, std::nullopt, ManifestRefusal::None, 5},
        {"UTF-16 with a bit flipped in the name", FlipBit(SignedManifest(Utf16Content(), {oldKey}), "\x21\x6A"), trusted,
         std::nullopt, ManifestRefusal::BadSignature, std::nullopt},
    };
    for (const JudgeRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The file, the build's trust and the highest serial remembered so far.
        const sync::ManifestJudgement judgement = sync::JudgeManifest(row.file, row.trust, row.highestAccepted);
        EXPECT_EQ(judgement.refusal, row.refusal);
        EXPECT_EQ(judgement.Accepted(), row.refusal == ManifestRefusal::None);
        // The manifest's serial when it is newer than what was remembered; otherwise nothing.
        EXPECT_EQ(judgement.SerialToRemember(), row.remembered);
    }
}

// The names of a list's entries, as read.
std::vector<std::wstring> Names(const sync::EntryList& list) {
    std::vector<std::wstring> names;
    for (const sync::ModEntry& entry : list.entries) names.push_back(entry.name);
    return names;
}

// A signed manifest whose [dellist] says Count=2 but holds one entry, and what a host appends to
// it. Each tail is refused as damaged, or, where it is well-formed and harmless, the manifest is
// read as exactly what was signed.
TEST(ManifestTrust, CraftedTailsAreRefusedOrReadAsSigned) {
    const crypto::KeyPair key = NewKey(), stranger = NewKey();
    const sync::PublisherTrust trusted = TrustIn({key});
    // The content ends in a dellist that declares two entries but holds one, so a line appended
    // after the signature and read as mod2 would add an entry nobody signed.
    const std::string content = sync::WithFinalLineEnd(
        "[Update]\r\nserial=5\r\n[modlist]\r\nCount=1\r\nmod1=a.jar\r\nmod1bytes=1000\r\nmod1sha256=" +
            std::string(kHash) + "\r\n[dellist]\r\nCount=2\r\nmod1=OptiFine.jar",
        false);
    const std::string valid = SignedManifest(content, {key});
    ASSERT_FALSE(valid.empty());
    // A well-formed signature line over the same content, made by a key that the trust here does
    // not hold.
    const sync::SignatureLine strangerLine{*sync::KeyIdOf(stranger.publicKey), *crypto::SignP256(stranger, *crypto::Sha256Of(content))};
    const std::string strangersLine = sync::SignatureLineBytes(strangerLine, false);
    // 86 characters is the unpadded Base64 length of a 64-byte signature: 63 bytes make 84
    // characters, and the last byte adds 2 more.
    const std::string base64Tail(86, 'A');
    std::string upperId = valid;
    // Offset 11 is just past ";signature " (11 characters), at the key id's first character, which
    // becomes the upper-case digit 'A'.
    upperId[upperId.find(";signature ") + 11] = 'A';
    std::string manyLines = content;
    for (int i = 0; i < 15; ++i) manyLines += strangersLine;
    // Fifteen untrusted lines and the valid one make sixteen, which is still accepted.
    const std::string sixteen = manyLines + sync::SignatureLineBytes(sync::SplitSignatures(valid).lines[0], false);
    std::string seventeen = content;
    // Seventeen copies of the valid line: the count alone refuses the file, although each line
    // verifies.
    for (int i = 0; i < 17; ++i) seventeen += sync::SignatureLineBytes(sync::SplitSignatures(valid).lines[0], false);

    struct Row {
        const char* name;
        std::string file;
        ManifestRefusal refusal;
    };
    // A bare carriage return ends a line for the profile reader (see "carriage returns only" in
    // ManifestReader), so text after one in a tail would read as keys. Such tails, as well as
    // blank lines, NULs, stray bytes, padding and tabs, are all refused as Damaged. A well-formed
    // untrusted line after the valid one, or a missing final line end, is tolerated.
    const Row rows[] = {
        {"as signed", valid, ManifestRefusal::None},
        {"the last line without its line end", valid.substr(0, valid.size() - 2), ManifestRefusal::None},
        {"an unknown key's well-formed line after the valid one", valid + strangersLine, ManifestRefusal::None},
        {"16 signature lines, the valid one last", sixteen, ManifestRefusal::None},
        {"a carriage return in the key id", valid + ";signature \rmod2=Victi.jar\r " + base64Tail, ManifestRefusal::Damaged},
        {"a section after a carriage return", valid + "\r[Injected]\rx=1", ManifestRefusal::Damaged},
        {"a section after a signature line without line feed",
         valid.substr(0, valid.size() - 2) + "\r[Injected]\r\nx=1\r\n", ManifestRefusal::Damaged},
        {"extra bytes", valid + "x", ManifestRefusal::Damaged},
        {"a blank line", valid + "\r\n", ManifestRefusal::Damaged},
        {"a line of an unknown kind", valid + "[dellist]\r\nmod2=Victi.jar\r\n", ManifestRefusal::Damaged},
        {"NULs", valid + std::string(4, '\0'), ManifestRefusal::Damaged},
        {"a NUL inside the signature line", valid.substr(0, valid.size() - 3) + '\0' + "\r\n", ManifestRefusal::Damaged},
        {"a key id with an upper-case digit", upperId, ManifestRefusal::Damaged},
        {"padding after the signature", valid.substr(0, valid.size() - 2) + "==\r\n", ManifestRefusal::Damaged},
        {"a tab before the line end", valid.substr(0, valid.size() - 2) + "\t\r\n", ManifestRefusal::Damaged},
        {"17 signature lines", seventeen, ManifestRefusal::TooManySignatures},
        {"larger than 64 MiB", valid + std::string(sync::kMaxManifestBytes, ';'), ManifestRefusal::TooLarge},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // {} is an empty remembered record: nothing has been accepted before.
        const sync::ManifestDecision decision = sync::AcceptManifest(row.file, trusted, {});
        EXPECT_EQ(decision.judgement.refusal, row.refusal);
        EXPECT_EQ(decision.accepted != nullptr, row.refusal == ManifestRefusal::None);
        if (!decision.accepted) continue;
        // signedSize is the length of the signed prefix and must match the content, so tolerated
        // lines after it never reach the reader.
        EXPECT_EQ(row.file.substr(0, decision.signedSize), content);
        // The hash covers the signed bytes only, not the signature lines.
        EXPECT_EQ(decision.accepted->sha256, crypto::Sha256Of(content));
        EXPECT_EQ(Names(decision.accepted->manifest.mods), std::vector<std::wstring>{L"a.jar"});
        EXPECT_EQ(Names(decision.accepted->manifest.removable), std::vector<std::wstring>{L"OptiFine.jar"});
        EXPECT_EQ(decision.accepted->serial, 5u);
        // The check takes the lists; what stays is the rest of what was signed.
        sync::AcceptedManifest kept = *decision.accepted;
        // TakeEntryLists moves both entry lists out of kept, leaving them empty there while the
        // serial stays.
        const sync::Manifest lists = sync::TakeEntryLists(kept);
        EXPECT_EQ(Names(lists.mods), std::vector<std::wstring>{L"a.jar"});
        EXPECT_EQ(Names(lists.removable), std::vector<std::wstring>{L"OptiFine.jar"});
        EXPECT_TRUE(kept.manifest.mods.entries.empty());
        EXPECT_TRUE(kept.manifest.removable.entries.empty());
        EXPECT_EQ(kept.manifest.serial, 5u);
    }
    // The publisher tool judges the same bytes alike.
    EXPECT_EQ(sync::VerifySignatures(valid + ";signature \rmod2=Victi.jar\r " + base64Tail, {key.publicKey}),
              sync::SignatureVerdict::BadSignature);
    EXPECT_EQ(sync::VerifySignatures(seventeen, {key.publicKey}), sync::SignatureVerdict::BadSignature);
    EXPECT_EQ(sync::VerifySignatures(sixteen, {key.publicKey}), sync::SignatureVerdict::Valid);
    // A build without keys reads the whole file, as it always did.
    EXPECT_TRUE(sync::AcceptManifest(valid + "x", sync::PublisherTrustOf(""), {}).accepted);
}

// The serial floor built into the program, and the bytes remembered beside the serial.
TEST(ManifestTrust, FloorAndTheSameSerialWithOtherBytes) {
    const crypto::KeyPair key = NewKey();
    sync::PublisherTrust floor = TrustIn({key});
    // A build whose trust also holds a serial floor of 6.
    floor.minimumSerial = 6;
    const std::string five = SignedManifest(Content("serial=5"), {key}), six = SignedManifest(Content("serial=6"), {key});
    // Serial 6 again with an extra section: the same number, but different signed bytes.
    const std::string otherSix = SignedManifest(Content("serial=6") + "[Other]\r\nx=1\r\n", {key});
    // The hash a record holds for six, taken over its content without the signature line.
    const crypto::Digest sixHash = *crypto::Sha256Of(sync::SplitSignatures(six).content);
    struct Row {
        const char* name;
        std::string file;
        // What the data folder held before: a serial, and optionally the hash of the bytes
        // accepted at it.
        sync::AcceptedRecord remembered;
        ManifestRefusal refusal;
        bool recorded;  // a record is written (with this manifest's serial and hash)
    };
    // The floor is checked together with the record. Serial 5 below a floor of 6 gives
    // BelowMinimum when nothing is remembered, but OlderSerial when a remembered 7 is also above
    // it. At the remembered serial, the hash decides: equal bytes are accepted with nothing new to
    // record, and other bytes are refused. When the record has no hash, the manifest is accepted
    // and a record with its hash is written.
    const Row rows[] = {
        {"below the floor, nothing remembered", five, {}, ManifestRefusal::BelowMinimum, false},
        {"at the floor, nothing remembered", six, {}, ManifestRefusal::None, true},
        {"below the floor and below the remembered one", five, {7, std::nullopt}, ManifestRefusal::OlderSerial, false},
        {"the same serial and bytes", six, {6, sixHash}, ManifestRefusal::None, false},
        {"the same serial, other bytes", otherSix, {6, sixHash}, ManifestRefusal::ChangedAtSameSerial, false},
        {"the same serial, remembered without its hash", otherSix, {6, std::nullopt}, ManifestRefusal::None, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const sync::ManifestDecision decision = sync::AcceptManifest(row.file, floor, row.remembered);
        EXPECT_EQ(decision.judgement.refusal, row.refusal);
        EXPECT_EQ(decision.judgement.toRemember.has_value(), row.recorded);
        // A record that is written carries exactly the accepted manifest's serial and hash.
        if (decision.judgement.toRemember) {
            ASSERT_TRUE(decision.accepted);
            EXPECT_EQ(decision.judgement.toRemember->serial, decision.accepted->serial);
            EXPECT_EQ(decision.judgement.toRemember->sha256, decision.accepted->sha256);
        }
    }
    // The refusal line names the manifest's serial 5 and the floor 6.
    EXPECT_EQ(sync::RefusalLine(sync::AcceptManifest(five, floor, {}).judgement),
              L"Конфиг старее допустимого для этой программы (выпуск 5, допустим от 6): конфиг не принят.");
    EXPECT_EQ(sync::RefusalLine(sync::AcceptManifest(otherSix, floor, {6, sixHash}).judgement),
              L"Конфиг с тем же номером выпуска изменён: конфиг не принят.");
    sync::PublisherTrust noKeys = sync::PublisherTrustOf("");
    noKeys.minimumSerial = 6;
    // The floor applies only where keys are installed.
    EXPECT_TRUE(sync::AcceptManifest(five, noKeys, {}).accepted) << "a build without keys judges no serial";
}

TEST(ManifestTrust, RefusalOfAnOlderManifestNamesBothSerials) {
    const crypto::KeyPair key = NewKey();
    const sync::ManifestJudgement judgement =
        sync::JudgeManifest(SignedManifest(Content("serial=12"), {key}), TrustIn({key}), 31);
    EXPECT_EQ(sync::RefusalLine(judgement), L"Конфиг старее уже принятого (выпуск 12, принят 31): конфиг не принят.");
}

// Under keys a signed manifest pins every file it names by size and hash; without keys the
// manifest stays as read (the integrity rules of old manifests apply).
TEST(ManifestTrust, UnderKeysEveryFileMustBePinned) {
    const std::string hash = kHash;
    // Five mods with every mix of size and hash, plus three programs: exe with both, forge with a
    // size alone and setups with a hash alone.
    const std::string manifestText =
        "[Update]\r\nserial=1\r\nexebytes=10\r\nexesha256=" + hash + "\r\nforgebytes=10\r\nsetupssha256=" + hash +
        "\r\n[modlist]\r\nCount=5\r\n"
        "mod1=both.jar\r\nmod1bytes=10\r\nmod1sha256=" + hash + "\r\n"
        "mod2=size-only.jar\r\nmod2bytes=10\r\n"
        "mod3=hash-only.jar\r\nmod3sha256=" + hash + "\r\n"
        "mod4=neither.jar\r\nmod4size=3\r\n"
        "mod5=bad-hash.jar\r\nmod5bytes=10\r\nmod5sha256=xyz\r\n";
    const sync::Manifest read = sync::ReadManifest(sync::ProfileData::Parse(manifestText));
    // Any installed key makes the rule apply; this key has signed nothing.
    const sync::Manifest keyed = sync::UnderTrust(read, TrustIn({NewKey()}));
    // Without keys, an entry is invalid only when a value is malformed, as mod5's hash "xyz" is.
    const sync::Manifest keyless = sync::UnderTrust(read, sync::PublisherTrustOf(""));

    struct Row {
        const char* name;
        std::function<const sync::FileExpectation&(const sync::Manifest&)> of;
        bool invalidUnderKeys;
        bool invalidWithout;
    };
    const Row rows[] = {
        {"mod with size and hash", [](const sync::Manifest& m) -> const auto& { return m.mods.entries[0].expected; }, false, false},
        {"mod with size alone", [](const sync::Manifest& m) -> const auto& { return m.mods.entries[1].expected; }, true, false},
        {"mod with hash alone", [](const sync::Manifest& m) -> const auto& { return m.mods.entries[2].expected; }, true, false},
        {"mod with neither", [](const sync::Manifest& m) -> const auto& { return m.mods.entries[3].expected; }, true, false},
        {"mod with a broken hash", [](const sync::Manifest& m) -> const auto& { return m.mods.entries[4].expected; }, true, true},
        {"Update.exe with size and hash", [](const sync::Manifest& m) -> const auto& { return m.programs.updateProgram; }, false, false},
        {"Forge installer with size alone", [](const sync::Manifest& m) -> const auto& { return m.programs.forgeInstaller; }, true, false},
        {"Settingss.exe with hash alone", [](const sync::Manifest& m) -> const auto& { return m.programs.settingsTool; }, true, false},
    };
    // Stops the test before the rows index entries 0 to 4.
    ASSERT_EQ(read.mods.entries.size(), 5u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.of(keyed).invalid, row.invalidUnderKeys);
        EXPECT_EQ(row.of(keyless).invalid, row.invalidWithout);
    }
    EXPECT_EQ(keyed.mods.entries[3].sizeKb, 3) << "names and sizes stay as read";
    EXPECT_EQ(keyed.mods.entries[1].name, L"size-only.jar");
}

// The manifest copy in a data folder of its own, judged with keys installed as at start-up.
class ManifestAcceptance : public ::testing::Test {
protected:
    // key is a member, so it is generated when the fixture is constructed, before SetUp installs
    // its public text as the process-wide publisher key.
    void SetUp() override { sync::InstallPublisherKeys(sync::PublicKeyText(key.publicKey)); }
    void TearDown() override { sync::InstallPublisherKeys(""); }  // the other tests run without keys

    // Where the downloaded manifest lies in the data folder.
    std::wstring Copy() const { return data / L"Update.ini"; }
    // The serial recorded in the folder; nullopt when there is none or it does not read as a
    // number.
    std::optional<std::uint64_t> Stored() const { return sync::ReadAcceptedSerial(data.Path()); }
    // Writes the file where a download would put it. TakeManifest then judges it under the
    // installed key against the folder's record; a refused copy is deleted.
    sync::ManifestJudgement Download(const std::string& file) {
        WriteFileBytes(Copy(), file);
        return sync::TakeManifest(file, data.Path()).judgement;
    }

    crypto::KeyPair key = NewKey();
    // Each test gets its own data folder, so a record from one test never reaches another.
    TempDir data;
};

TEST_F(ManifestAcceptance, RemembersTheHighestSerialAcrossDownloads) {
    struct Step {
        const char* name;
        std::string file;
        bool accepted;
        std::optional<std::uint64_t> storedAfter;
    };
    // The remembered serial only rises. A repeat of 5 is accepted, and a replay of 3, or of 5
    // after 9, is refused. An unsigned manifest is refused under keys however high its serial,
    // leaving 5.
    const Step steps[] = {
        {"the first manifest", SignedManifest(Content("serial=5"), {key}), true, 5},
        {"the same publication again", SignedManifest(Content("serial=5"), {key}), true, 5},
        {"an older one replayed", SignedManifest(Content("serial=3"), {key}), false, 5},
        {"unsigned, with a higher serial", Content("serial=50"), false, 5},
        {"a newer one", SignedManifest(Content("serial=9"), {key}), true, 9},
        {"the first one replayed", SignedManifest(Content("serial=5"), {key}), false, 9},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const sync::ManifestJudgement judgement = Download(step.file);
        EXPECT_EQ(judgement.Accepted(), step.accepted);
        EXPECT_EQ(FileExists(Copy()), step.accepted) << "a refused copy is deleted";
        EXPECT_EQ(Stored(), step.storedAfter);
    }
    // No temporary of the serial's file is left beside it.
    for (const std::wstring& name : FilesIn(data.Path()))
        EXPECT_TRUE(name == L"Update.ini" || name == sync::kAcceptedSerialFileName) << name;
}

// What was accepted is kept as signed: the copy in the data folder holds the signed bytes alone,
// the record holds their hash, and a record that cannot be written is told.
TEST_F(ManifestAcceptance, KeepsWhatWasSignedAndTellsARecordNotWritten) {
    const std::string content = sync::WithFinalLineEnd(Content("serial=8"), false);
    const std::string file = SignedManifest(content, {key});
    sync::ManifestIntake intake = sync::TakeManifest(file, data.Path());
    ASSERT_TRUE(intake.accepted);
    EXPECT_FALSE(intake.rememberFailed);
    // The copy is the signed content, byte for byte.
    EXPECT_EQ(ReadFileBytes(Copy()), content) << "no signature line, nothing after it";
    const sync::AcceptedRecord record = sync::ReadAcceptedRecord(data.Path());
    EXPECT_EQ(record.serial, 8u);
    EXPECT_EQ(record.sha256, crypto::Sha256Of(content));
    // The same serial 8 with an extra section, validly signed by the same key, is refused because
    // the record holds the hash of content.
    EXPECT_EQ(sync::TakeManifest(SignedManifest(content + "[x]\r\n", {key}), data.Path()).judgement.refusal,
              ManifestRefusal::ChangedAtSameSerial);

    // The record's file cannot be written (a folder stands where its temporary would go).
    ASSERT_TRUE(CreateDirectoryW((data / (std::wstring(sync::kAcceptedSerialFileName) + L".new")).c_str(), nullptr));
    // Serial 9 is accepted although the record cannot be replaced, and rememberFailed is set.
    intake = sync::TakeManifest(SignedManifest(Content("serial=9"), {key}), data.Path());
    EXPECT_TRUE(intake.accepted) << "the operators' manifest is still used";
    EXPECT_TRUE(intake.rememberFailed);
    EXPECT_EQ(sync::RememberFailedLine(), L"Не удалось запомнить номер принятого выпуска конфига (AcceptedSerial.ini).");
    EXPECT_EQ(sync::ReadAcceptedSerial(data.Path()), 8u) << "the older record stays";
    // Removes the folder that blocked the record's temporary file.
    RemoveDirectoryW((data / (std::wstring(sync::kAcceptedSerialFileName) + L".new")).c_str());
}

TEST_F(ManifestAcceptance, TheSerialFileIsReadAsItWasWritten) {
    EXPECT_EQ(Stored(), std::nullopt) << "nothing accepted yet";
    // 9999999999999999999 lies above the largest signed 64-bit value, 9223372036854775807, so the
    // record must hold the full unsigned range.
    ASSERT_TRUE(sync::RememberAcceptedSerial(data.Path(), 9999999999999999999ull));
    EXPECT_EQ(Stored(), 9999999999999999999ull);
    // RememberAcceptedSerial writes without comparing, so 7 replaces the larger serial; keeping
    // serials rising is left to the judgement.
    ASSERT_TRUE(sync::RememberAcceptedSerial(data.Path(), 7));
    EXPECT_EQ(Stored(), 7u) << "replaced whole";
    // A file that no longer holds a number counts as nothing accepted: the next signed manifest
    // is taken and its serial remembered.
    WriteFileBytes(data / sync::kAcceptedSerialFileName, "[Update]\r\nserial=garbage\r\n");
    EXPECT_EQ(Stored(), std::nullopt);
    // With the unreadable record counted as nothing accepted, serial 2 is taken and replaces it.
    EXPECT_TRUE(Download(SignedManifest(Content("serial=2"), {key})).Accepted());
    EXPECT_EQ(Stored(), 2u);
}

// DER: SEQUENCE { INTEGER r, INTEGER s }, each a minimal two's-complement integer; r‖s holds both
// as 32 bytes, big-endian.
std::optional<crypto::Signature> RawOfDer(const std::string& der) {
    // Zero-filled, so an integer shorter than 32 bytes ends up with leading zeros.
    crypto::Signature raw{};
    size_t at = 0;
    // Reads past the end give 0, which fails the tag checks instead of reading beyond the string.
    auto byte = [&](size_t i) { return i < der.size() ? static_cast<unsigned char>(der[i]) : 0u; };
    // 0x30 is the DER tag of a SEQUENCE.
    if (byte(at++) != 0x30) return std::nullopt;
    // The short form is one byte, such as 0x44; a long form such as 0x81 followed by one length
    // byte skips 1 + 1 bytes.
    at += (byte(at) & 0x80) ? 1 + (byte(at) & 0x7F) : 1;  // the sequence's length, short or long form
    for (int half = 0; half < 2; ++half) {
        // 0x02 is the INTEGER tag; a P-256 integer is at most 33 bytes, so its length is a single
        // byte.
        if (byte(at++) != 0x02) return std::nullopt;
        size_t length = byte(at++);
        size_t start = at;
        at += length;
        if (at > der.size()) return std::nullopt;
        // DER adds a 00 byte when the top bit is set, so a 33-byte integer 00 8F ... becomes 32
        // bytes.
        while (length > 32 && byte(start) == 0) {
            ++start;
            --length;
        }
        // A value still longer than 32 bytes cannot be a P-256 scalar.
        if (length > 32) return std::nullopt;
        // Right-aligned in its half: a 31-byte r goes at offset 1, and s starts at offset 32.
        std::memcpy(raw.data() + half * 32 + (32 - length), der.data() + start, length);
    }
    return raw;
}

// A signature made by the openssl command-line tool (DER, converted here) with a key that it made
// (X‖Y taken from its DER public key) verifies through the program's own verification, and a key
// id computed by openssl matches the program's.
TEST(ManifestTrustOpenSsl, AnIndependentSignerIsAccepted) {
    // QS_TEST_ENV_KEY_DIR names the folder holding the files openssl made for the tests.
    const std::wstring folder = QS_TEST_ENV_KEY_DIR;
    const std::string manifestText = ReadFileBytes(folder + L"\\openssl-signed.ini");
    const std::string der = ReadFileBytes(folder + L"\\openssl-signed.sig.der");
    const std::string publicDer = ReadFileBytes(folder + L"\\public.der");
    ASSERT_FALSE(manifestText.empty());
    // SubjectPublicKeyInfo of a P-256 key: its last 65 bytes are the uncompressed point 04 X Y.
    ASSERT_EQ(publicDer.size(), 91u);
    // 0x04 marks an uncompressed point, with X and Y following.
    ASSERT_EQ(publicDer[publicDer.size() - 65], '\x04');
    crypto::PublicKey publicKey{};
    std::memcpy(publicKey.data(), publicDer.data() + publicDer.size() - 64, 64);
    EXPECT_EQ(sync::KeyIdOf(publicKey), QS_TEST_ENV_PUBLISHER_KEY_ID);

    const std::optional<crypto::Signature> signature = RawOfDer(der);
    ASSERT_TRUE(signature.has_value());
    EXPECT_TRUE(crypto::VerifyP256(publicKey, crypto::Sha256Of(manifestText).value(), *signature));
    // A single added blank must break the signature.
    EXPECT_FALSE(crypto::VerifyP256(publicKey, crypto::Sha256Of(manifestText + " ").value(), *signature));

    // The signature line is built by hand: ";signature", the key id and r‖s in unpadded Base64,
    // each separated by a blank, with CRLF at the end.
    const std::string line = ";signature " + std::string(QS_TEST_ENV_PUBLISHER_KEY_ID) + " " +
                             text::Base64Encode(std::string_view(reinterpret_cast<const char*>(signature->data()), 64), false) +
                             "\r\n";
    // The build-time key text must read as exactly this one key.
    const sync::PublisherTrust trust = sync::PublisherTrustOf(QS_TEST_ENV_PUBLISHER_KEY);
    ASSERT_EQ(trust.keys.size(), 1u);
    EXPECT_EQ(trust.keys[0], publicKey);
    const sync::ManifestJudgement judgement = sync::JudgeManifest(manifestText + line, trust, std::nullopt);
    EXPECT_TRUE(judgement.Accepted()) << static_cast<int>(judgement.refusal);
    // The serial written in openssl-signed.ini.
    EXPECT_EQ(judgement.serial, 7u);
    // The file must contain "OpenSSL"; one flipped bit there breaks the signature.
    EXPECT_EQ(sync::JudgeManifest(FlipBit(manifestText, "OpenSSL") + line, trust, std::nullopt).refusal,
              ManifestRefusal::BadSignature);

    // The program's signing with openssl's private key gives a line that the same key verifies:
    // the tests that sign with this key sign what the test programs trust.
    const crypto::KeyPair pair = TestPublisherKey();
    EXPECT_EQ(pair.publicKey, publicKey);
    EXPECT_TRUE(sync::JudgeManifest(SignedManifest(Content(), {pair}), trust, std::nullopt).Accepted());
}

}  // namespace
