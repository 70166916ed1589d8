// The manifest's size, hash and serial keys, the writer's round trip, and the portable text and
// crypto helpers that the program shares with the publisher tool, checked against the platform.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "sync/manifest.h"
#include "sync/manifest_writer.h"
#include "util/base64.h"
#include "util/crypto.h"
#include "util/strings.h"
#include "util/text.h"

using namespace qs;

namespace {

// Parses hex text into a digest for comparisons; a parse failure is recorded with the text but
// does not stop the test, and the value-initialised digest is returned, so the caller's comparison
// fails as well.
crypto::Digest DigestOfHex(const std::wstring& hex) {
    crypto::Digest d{};
    EXPECT_TRUE(text::ParseHex(hex, d.data(), d.size())) << WideToUtf8(hex);
    return d;
}

// The SHA-256 of no bytes, written in lower-case hex, as Crypto.Sha256KnownAnswers checks through
// the platform. The key tests use it wherever a well-formed hash is needed, and use its substrings
// to make hashes one digit short, one digit long or with a non-hex last digit.
const std::wstring kHashOfEmpty = L"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Each row appends keys for entry 1 and states the FileExpectation they must give. A size reads
// only as plain decimal digits, with quotes removed, and 0 and 9223372036854775807 are both
// accepted; signs, hex, units, an empty value and a 20-digit value are malformed. A hash reads
// only as exactly 64 hex digits, in either case. A malformed value leaves its field empty and sets
// invalid, while a well-formed key beside it still reads. A key with no '=' counts as absent
// rather than malformed.
TEST(ManifestKeys, SizesAndHashesOfEntries) {
    struct Row {
        const char* name;
        std::wstring keys;  // the lines of entry 1 after its name
        // The exact size the entry must read to; nullopt where the key is absent or malformed.
        std::optional<std::uint64_t> bytes;
        // Whether a digest is expected; when true, it is always the digest of kHashOfEmpty.
        bool hasHash;
        bool invalid;
    };
    // The same digest in upper-case hex; its row expects the same digest as kHashOfEmpty, so case
    // makes no difference.
    const std::wstring upper = L"E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";
    const Row rows[] = {
        {"no new keys", L"mod1size=3\r\n", std::nullopt, false, false},
        {"size and hash", L"mod1bytes=3072\r\nmod1sha256=" + kHashOfEmpty + L"\r\n", 3072, true, false},
        {"hash in upper case", L"mod1sha256=" + upper + L"\r\n", std::nullopt, true, false},
        {"an empty file", L"mod1bytes=0\r\n", 0, false, false},
        {"the largest size", L"mod1bytes=9223372036854775807\r\n", 9223372036854775807ull, false, false},
        {"a size in quotes", L"mod1bytes=\"12\"\r\n", 12, false, false},
        {"a negative size", L"mod1bytes=-1\r\n", std::nullopt, false, true},
        {"a size with a sign", L"mod1bytes=+1\r\n", std::nullopt, false, true},
        {"a size in hex", L"mod1bytes=0x10\r\n", std::nullopt, false, true},
        {"a size with a unit", L"mod1bytes=12k\r\n", std::nullopt, false, true},
        {"an empty size", L"mod1bytes=\r\n", std::nullopt, false, true},
        {"a size past 64 bits", L"mod1bytes=99999999999999999999\r\n", std::nullopt, false, true},
        {"a short hash", L"mod1sha256=" + kHashOfEmpty.substr(1) + L"\r\n", std::nullopt, false, true},
        {"a long hash", L"mod1sha256=" + kHashOfEmpty + L"0\r\n", std::nullopt, false, true},
        {"a hash that is no hex", L"mod1sha256=" + kHashOfEmpty.substr(0, 63) + L"g\r\n", std::nullopt, false, true},
        {"a valid size beside a bad hash", L"mod1bytes=5\r\nmod1sha256=zz\r\n", 5, false, true},
        {"a key without value is absent", L"mod1bytes\r\n", std::nullopt, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row shares a one-entry modlist, so the row's keys, all for index 1, attach to
        // a.jar; the text is ASCII, so its UTF-8 form is exactly the bytes parsed.
        const std::wstring ini = L"[modlist]\r\nCount=1\r\nmod1=a.jar\r\n" + row.keys;
        const sync::Manifest m = sync::ReadManifest(sync::ProfileData::Parse(WideToUtf8(ini)));
        // Stops the row when the entry is missing, since the next line indexes entries[0].
        ASSERT_EQ(m.mods.entries.size(), 1u);
        const sync::FileExpectation& e = m.mods.entries[0].expected;
        EXPECT_EQ(e.bytes, row.bytes);
        EXPECT_EQ(e.sha256.has_value(), row.hasHash);
        // Only a present digest can be compared; an absent one was already checked by has_value.
        if (row.hasHash) {
            EXPECT_EQ(*e.sha256, DigestOfHex(kHashOfEmpty));
        }
        // Checked apart from the values: "a valid size beside a bad hash" keeps bytes 5 yet must
        // still be invalid.
        EXPECT_EQ(e.invalid, row.invalid);
    }
}

// Count=3 with only mod1 named and a hash under mod3: the lone hash key holds entry 3, so count is
// 3 and entries[2] exists and carries that hash.
TEST(ManifestKeys, AHashOrSizeAloneHoldsItsEntry) {
    const sync::Manifest m = sync::ReadManifest(sync::ProfileData::Parse(
        "[modlist]\r\nCount=3\r\nmod1=a.jar\r\nmod3sha256=" + WideToUtf8(kHashOfEmpty) + "\r\n"));
    ASSERT_EQ(m.mods.count, 3);
    EXPECT_TRUE(m.mods.entries[2].expected.sha256.has_value());
}

// The exe keys fill updateProgram, the forge keys fill forgeInstaller and the setups keys fill
// settingsTool. Each program has its own bytes and sha256, which read like a mod entry's.
TEST(ManifestKeys, UpdateSectionSerialAndPrograms) {
    const std::string ini = "[Update]\r\nlastversion=2.0\r\nserial=41\r\nexebytes=10\r\nexesha256=" +
                            WideToUtf8(kHashOfEmpty) + "\r\nforgebytes=x\r\nsetupssha256=" + WideToUtf8(kHashOfEmpty) +
                            "\r\n[modlist]\r\nCount=0\r\n";
    const sync::Manifest m = sync::ReadManifest(sync::ProfileData::Parse(ini));
    EXPECT_EQ(m.lastVersion, std::wstring(L"2.0"));
    EXPECT_EQ(m.serial, std::optional<std::uint64_t>(41));
    EXPECT_FALSE(m.serialInvalid);
    // Complete holds here because both exebytes and exesha256 are well-formed.
    EXPECT_TRUE(m.programs.updateProgram.Complete());
    EXPECT_FALSE(m.programs.updateProgram.invalid);
    // forgebytes=x is not a decimal size, so forgeInstaller is marked invalid; the other programs
    // are not affected.
    EXPECT_TRUE(m.programs.forgeInstaller.invalid);
    EXPECT_TRUE(m.programs.settingsTool.sha256.has_value());
    // A hash with no size is kept on its own, as it is for mod entries.
    EXPECT_FALSE(m.programs.settingsTool.bytes.has_value());

    // A negative serial gives no value but sets serialInvalid, so a malformed serial can be told
    // from a missing one, as the next manifest shows.
    const sync::Manifest bad = sync::ReadManifest(sync::ProfileData::Parse("[Update]\r\nserial=-2\r\n"));
    EXPECT_FALSE(bad.serial.has_value());
    EXPECT_TRUE(bad.serialInvalid);
    const sync::Manifest none = sync::ReadManifest(sync::ProfileData::Parse("[modlist]\r\n"));
    EXPECT_FALSE(none.serial.has_value());
    EXPECT_FALSE(none.serialInvalid);
    EXPECT_FALSE(none.lastVersion.has_value());
    // Any is false when no key of the program is present at all.
    EXPECT_FALSE(none.programs.updateProgram.Any());
}

// Matches checks only what the expectation holds. With size and hash both set, a file must agree
// in both. With size alone (5), any digest passes, here the digest of "x". An invalid expectation
// refuses every file, even one whose size 0 and digest match exactly.
TEST(ManifestKeys, MatchComparesWhatTheManifestGives) {
    // Sha256Of returns an optional; .value() throws on an empty one instead of letting a missing
    // digest be compared.
    const crypto::Digest empty = DigestOfHex(kHashOfEmpty), other = crypto::Sha256Of("x").value();
    sync::FileExpectation both;
    both.bytes = 0;
    both.sha256 = empty;
    EXPECT_TRUE(both.Matches(0, empty));
    EXPECT_FALSE(both.Matches(1, empty));
    EXPECT_FALSE(both.Matches(0, other));
    sync::FileExpectation sizeOnly;
    sizeOnly.bytes = 5;
    EXPECT_TRUE(sizeOnly.Matches(5, other));
    sync::FileExpectation invalid = both;
    invalid.invalid = true;
    EXPECT_FALSE(invalid.Matches(0, empty));
}

// What the writer writes, the reader reads back whole: names with blanks, quotes and characters
// outside code page 1251, kilobytes by the program's rounding, exact sizes and hashes.
TEST(ManifestWriter, ReadsBackWhatItWrote) {
    // The names go into the written modlist in order; utf16 says whether the writer must choose
    // UTF-16LE for them.
    struct Row {
        const char* name;
        std::vector<std::wstring> names;
        bool utf16;
    };
    const Row rows[] = {
        {"Latin and Cyrillic (UTF-16 whenever a name is not ASCII)", {L"jei.jar", L"Сервер-Ресурсы Ёж.jar", L"empty.zip"}, true},
        {"blanks and quotes", {L" lead.jar", L"\"q\".jar", L"'single'.jar", L"it's.jar", L"a=b.jar"}, false},
        {"needs UTF-16", {L"日本.jar", L"ok.jar"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sync::ManifestContent content;
        content.lastVersion = L"1.2.6.2";
        content.serial = 12;
        content.forgeInstaller = sync::PublishedFile{L"forge.exe", 77, crypto::Sha256Of("forge").value()};
        std::uint64_t size = 0;
        // Each entry gets a new size (1536, 3072, 4608 and so on, since size += 1536 yields the
        // running sum) and the hash of its own name, so two entries swapped on reading would show.
        for (const std::wstring& name : row.names) content.mods.push_back({name, size += 1536, crypto::Sha256Of(WideToUtf8(name)).value()});
        content.removable = {L"gone.jar", L" spaced.jar"};
        const std::string bytes = sync::WriteManifest(content);
        // The output starts with the FF FE byte-order mark exactly when the row needs UTF-16;
        // otherwise it is single-byte text.
        EXPECT_EQ(bytes.compare(0, 2, "\xFF\xFE") == 0, row.utf16);
        // A UTF-8 mark would be read by the platform as part of the first line (see
        // ManifestReader.Utf8ByteOrderMarkIsNotRecognised).
        EXPECT_NE(bytes.compare(0, 3, "\xEF\xBB\xBF"), 0);
        if (!row.utf16) {
            // In single-byte output the modlist header stands on a line of its own after the
            // Update section, so a search of the raw bytes finds it.
            EXPECT_NE(bytes.find("\r\n[modlist]\r\nCount="), std::string::npos);
        }

        const sync::Manifest m = sync::ReadManifest(sync::ProfileData::Parse(bytes));
        ASSERT_EQ(m.mods.entries.size(), content.mods.size());
        for (size_t i = 0; i < content.mods.size(); ++i) {
            const sync::ModEntry& e = m.mods.entries[i];
            EXPECT_EQ(e.name, content.mods[i].name);
            // The reader's sizeKb must equal KbRounded of the exact size; the size is cast because
            // KbRounded takes std::int64_t.
            EXPECT_EQ(e.sizeKb, sync::KbRounded(static_cast<std::int64_t>(content.mods[i].bytes)));
            EXPECT_EQ(e.expected.bytes, content.mods[i].bytes);
            EXPECT_EQ(e.expected.sha256, content.mods[i].sha256);
            EXPECT_FALSE(e.expected.invalid);
        }
        ASSERT_EQ(m.removable.entries.size(), 2u);
        EXPECT_EQ(m.removable.entries[1].name, L" spaced.jar");
        EXPECT_EQ(m.serial, content.serial);
        EXPECT_EQ(m.lastVersion, content.lastVersion);
        EXPECT_EQ(m.programs.forgeInstaller.bytes, std::optional<std::uint64_t>(77));
        // No updateProgram was set, so no exe keys are read back.
        EXPECT_FALSE(m.programs.updateProgram.Any());
    }
}

// For each of the 256 bytes, the platform's code page 1251 gives one UTF-16 unit. The portable
// decoder must give the same unit, and the encoder must give back the same byte.
TEST(PortableText, CodePage1251AgreesWithThePlatform) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        // The cast keeps the byte's bit pattern whatever the signedness of char.
        const char byte = static_cast<char>(b);
        wchar_t platform = 0;
        // ASSERT: if the platform gave anything other than one unit, the comparison below would
        // mean nothing.
        ASSERT_EQ(MultiByteToWideChar(1251, 0, &byte, 1, &platform, 1), 1);
        const std::wstring ours = text::DecodeCp1251(std::string_view(&byte, 1));
        ASSERT_EQ(ours.size(), 1u);
        EXPECT_EQ(ours[0], platform);
        const std::optional<std::string> back = text::EncodeCp1251(ours);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, std::string(1, byte));
    }
    // The encoder refuses characters outside the code page instead of substituting one, both for a
    // CJK character and for a Latin letter the table lacks.
    EXPECT_FALSE(text::EncodeCp1251(L"日").has_value());
    EXPECT_FALSE(text::EncodeCp1251(L"\u00E9").has_value());  // é is not in code page 1251
}

// The profile functions compare names without regard to case; the portable folding must agree
// with the platform's for the scripts that names are written in (up to U+052F).
TEST(PortableText, CaseFoldingAgreesWithThePlatform) {
    // Covers U+0001 through U+052F, one unit at a time; the platform's invariant-locale
    // lower-casing is the reference that FoldChar must match for each.
    for (wchar_t c = 1; c < 0x530; ++c) {
        wchar_t platform = 0;
        ASSERT_EQ(LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, &c, 1, &platform, 1), 1);
        // Both sides are printed as integers, with the code point in hex, so a failure names the
        // character.
        EXPECT_EQ(static_cast<int>(text::FoldChar(c)), static_cast<int>(platform)) << "U+" << std::hex << static_cast<int>(c);
    }
}

TEST(PortableText, Utf8AndUtf16AgreeWithThePlatform) {
    // The samples include the empty string, Cyrillic, CJK, a character outside the Basic
    // Multilingual Plane (held in UTF-16 as two units) and blanks other than the ASCII space.
    const std::wstring samples[] = {L"", L"plain.jar", L"Ёлка-мод.jar", L"日本語", L"\U0001F600 emoji", L"\u00A0\u3000"};
    for (const std::wstring& s : samples) {
        SCOPED_TRACE(WideToUtf8(s));
        EXPECT_EQ(text::EncodeUtf8(s), WideToUtf8(s));
        EXPECT_EQ(text::DecodeUtf8(WideToUtf8(s)), s);
        EXPECT_EQ(text::DecodeUtf16Le(text::EncodeUtf16Le(s)), s);
        // Exactly two bytes per UTF-16 unit and no byte-order mark; the emoji counts as two units
        // on both sides.
        EXPECT_EQ(text::EncodeUtf16Le(s).size(), s.size() * 2);
    }
    // Each invalid byte becomes one U+FFFD while the valid bytes around it pass: here a lone 0xFF,
    // and a 0xC3 at the end with no continuation byte.
    EXPECT_EQ(text::DecodeUtf8("a\xFF" "b\xC3"), L"a\uFFFDb\uFFFD");
    // Each byte of C0 80 is replaced on its own, giving two replacement characters, not one.
    EXPECT_EQ(text::DecodeUtf8("\xC0\x80"), L"\uFFFD\uFFFD");  // an overlong form is no character
}

// Each row holds the bytes and their padded and unpadded Base64; encoding with false drops the '='
// padding, and decoding takes either form.
TEST(PortableText, Base64) {
    const struct {
        std::string bytes, padded, unpadded;
    } rows[] = {{"", "", ""}, {"f", "Zg==", "Zg"}, {"fo", "Zm8=", "Zm8"}, {"foo", "Zm9v", "Zm9v"},
                {std::string("\xFF\xFE\x00\x01", 4), "//4AAQ==", "//4AAQ"}};
    for (const auto& row : rows) {
        EXPECT_EQ(text::Base64Encode(row.bytes), row.padded);
        EXPECT_EQ(text::Base64Encode(row.bytes, false), row.unpadded);
        EXPECT_EQ(text::Base64Decode(row.padded), row.bytes);
        EXPECT_EQ(text::Base64Decode(row.unpadded), row.bytes);
    }
    // "Zg==" is the form of "f"; "Zh==" differs only in bits past that byte and is refused rather
    // than read as "f".
    EXPECT_FALSE(text::Base64Decode("Zh==").has_value());  // bits past the last byte
    // One character holds six bits, less than one byte.
    EXPECT_FALSE(text::Base64Decode("Z").has_value());
    // The decoder does not skip whitespace inside the text.
    EXPECT_FALSE(text::Base64Decode("Zm 9v").has_value());
}

// Known answers of SHA-256 (FIPS 180-2) through the platform's back end, whole and in pieces.
TEST(Crypto, Sha256KnownAnswers) {
    EXPECT_EQ(crypto::Sha256Of("").value(), DigestOfHex(kHashOfEmpty));
    EXPECT_EQ(crypto::Sha256Of("abc").value(), DigestOfHex(L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // 56 bytes leave no room in the block for the 0x80 byte and the 8-byte length (56 + 1 + 8 = 65
    // > 64), so the padding spills into a second block.
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(crypto::Sha256Of(two).value(), DigestOfHex(L"248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"));
    crypto::Sha256 pieces;
    const std::string thousand(1000, 'a');
    // One million 'a' bytes are fed 1000 at a time; 1000 is not a multiple of 64, so most updates
    // end inside a block.
    for (int i = 0; i < 1000; ++i) pieces.Update(thousand.data(), thousand.size());
    EXPECT_EQ(pieces.Finish(), DigestOfHex(L"cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
    // Finish starts a new hash.
    pieces.Update("abc", 3);
    // After Finish, the same object hashes "abc" alone, as the one-shot function does.
    EXPECT_EQ(pieces.Finish(), crypto::Sha256Of("abc").value());
}

// A signature made by the openssl command-line tool (`openssl dgst -sha256 -sign` over the bytes
// "quillsync", its DER signature taken apart into r and s; the public key is the last 64 bytes of
// `openssl ec -pubout -outform DER`): an independent signer, so that a fault shared by both of
// this code's back ends cannot pass.
TEST(Crypto, VerifiesASignatureMadeByOpenSsl) {
    // X then Y of the public point, 32 bytes each, parsed from 128 hex digits.
    crypto::PublicKey key{};
    ASSERT_TRUE(text::ParseHex(L"a150cb4701d9209a847abe6b0a7c58582534d7278cb2b30d2121b0c2c899e391"
                               L"d7ba1047a128884d37d460aae861754fbf6c4b38f89d4590a4fc0f40b145f2a6",
                               key.data(), key.size()));
    // r then s, 32 bytes each; the hex is upper case, which ParseHex accepts.
    crypto::Signature signature{};
    ASSERT_TRUE(text::ParseHex(L"517E27FA10C394C26245A762E5BC295A4F2A75ACD91EA772621BCC63DA2106F0"
                               L"47EDBB95FBC254ABD373313AA469C1E8F9205D8B6AAC212B6923560124E49F1F",
                               signature.data(), signature.size()));
    const crypto::Digest digest = crypto::Sha256Of("quillsync").value();
    // Pins the digest first, so a failure below lies in verification, not in hashing.
    EXPECT_EQ(digest, DigestOfHex(L"8186d93a884b1434b0626b2028326f2e908898bd8859132908762b88ca490ab7"));
    EXPECT_TRUE(crypto::VerifyP256(key, digest, signature));

    crypto::Signature flipped = signature;
    // Byte 40 lies in s, which fills bytes 32 to 63.
    flipped[40] ^= 0x01;
    EXPECT_FALSE(crypto::VerifyP256(key, digest, flipped));
    EXPECT_FALSE(crypto::VerifyP256(key, crypto::Sha256Of("quillsynC").value(), signature));
    crypto::PublicKey offCurve = key;
    offCurve[63] ^= 0x01;
    // VerifyP256 must refuse the altered Y rather than verify against it.
    EXPECT_FALSE(crypto::VerifyP256(offCurve, digest, signature));
}

TEST(Crypto, SignsWithANewKeyWhatOnlyThatKeyVerifies) {
    const std::optional<crypto::KeyPair> a = crypto::GenerateP256(), b = crypto::GenerateP256();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->publicKey, b->publicKey);
    const crypto::Digest digest = crypto::Sha256Of("manifest").value();
    const std::optional<crypto::Signature> signature = crypto::SignP256(*a, digest);
    ASSERT_TRUE(signature.has_value());
    EXPECT_TRUE(crypto::VerifyP256(a->publicKey, digest, *signature));
    // The other key must not verify a's signature.
    EXPECT_FALSE(crypto::VerifyP256(b->publicKey, digest, *signature));
    // A key file whose halves do not belong together signs nothing.
    crypto::KeyPair mixed{a->privateKey, b->publicKey};
    // SignP256 gives nullopt rather than a signature that the given public half would not verify.
    EXPECT_FALSE(crypto::SignP256(mixed, digest).has_value());
}

}  // namespace
