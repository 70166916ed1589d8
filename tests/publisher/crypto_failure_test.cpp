// The crypto back end of this build (libcrypto on Linux, CNG on Windows) fails closed: while the
// seam has every call into the platform fail, no hash gives a digest, no signature verifies or is
// made, and the tool neither hashes a pack nor signs a manifest. Afterwards everything works
// again: no failure is remembered by the process.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "publish_test_support.h"
#include "sync/signature.h"
#include "util/crypto.h"

namespace qs::publish::test {
namespace {

// Guard that makes every platform crypto call fail while it exists and turns failure off again
// when destroyed. It cannot be copied, so no copy can switch the failure off while the original is
// still alive.
class PlatformCryptoFails {
public:
    PlatformCryptoFails() { crypto::SetPlatformFailureForTest(true); }
    ~PlatformCryptoFails() { crypto::SetPlatformFailureForTest(false); }
    PlatformCryptoFails(const PlatformCryptoFails&) = delete;
    PlatformCryptoFails& operator=(const PlatformCryptoFails&) = delete;
};

// SHA-256 of "abc".
const crypto::Digest kAbc = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                             0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                             0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};

// Each row fails at one stage of hashing. After each row, an unguarded Sha256Of("abc") must still
// give kAbc, which proves the failure did not last beyond its guard.
TEST(CryptoFailure, AHashThatFailsAtAnyStepGivesNoDigest) {
    struct Row {
        const char* name;
        std::function<std::optional<crypto::Digest>()> hash;
    };
    const Row rows[] = {
        {"opening the hash",
         [] {
             // The hash object is built while failing; the Update and Finish calls afterwards run
             // with the platform working but must still give no digest.
             std::optional<crypto::Sha256> hash;
             {
                 PlatformCryptoFails failing;
                 hash.emplace();
             }
             hash->Update("abc", 3);
             return hash->Finish();
         }},
        {"taking the first bytes",
         [] {
             crypto::Sha256 hash;
             {
                 PlatformCryptoFails failing;
                 hash.Update("ab", 2);
             }
             // After the lost bytes, the hashed input would be only "c", so a digest here would be
             // a wrong one.
             hash.Update("c", 1);  // later bytes cannot make up for lost ones
             return hash.Finish();
         }},
        {"finishing",
         [] {
             crypto::Sha256 hash;
             hash.Update("abc", 3);
             // The guard lives until the return, so only Finish runs while calls fail.
             PlatformCryptoFails failing;
             return hash.Finish();
         }},
        {"a hash of a whole text", [] {
             PlatformCryptoFails failing;
             return crypto::Sha256Of("abc");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(row.hash().has_value());
        EXPECT_EQ(crypto::Sha256Of("abc"), kAbc);
    }
    // A hash that failed starts over whole after Finish.
    crypto::Sha256 hash;
    {
        PlatformCryptoFails failing;
        hash.Update("x", 1);
    }
    // The failed hash reports no digest once. The Finish call resets it, so the next Update and
    // Finish give the right digest for "abc".
    EXPECT_FALSE(hash.Finish().has_value());
    hash.Update("abc", 3);
    EXPECT_EQ(hash.Finish(), kAbc);
}

TEST(CryptoFailure, NoSignatureVerifiesOrIsMade) {
    const std::optional<crypto::KeyPair> key = crypto::GenerateP256();
    ASSERT_TRUE(key.has_value());
    const std::string content = "[Update]\r\nserial=3\r\n[modlist]\r\nCount=0\r\n";
    // .value() relies on hashing working here, outside any guard.
    const std::optional<crypto::Signature> signature = crypto::SignP256(*key, crypto::Sha256Of(content).value());
    ASSERT_TRUE(signature.has_value());
    const std::string file = content + sync::SignatureLineBytes({sync::KeyIdOf(key->publicKey).value(), *signature}, false);
    // The file must verify before the guard, so the failures inside it come from the platform
    // alone.
    ASSERT_EQ(sync::VerifySignatures(file, {key->publicKey}), sync::SignatureVerdict::Valid);
    {
        PlatformCryptoFails failing;
        EXPECT_FALSE(crypto::VerifyP256(key->publicKey, crypto::Digest{}, *signature));
        // While calls fail, the verdict is BadSignature rather than Valid.
        EXPECT_EQ(sync::VerifySignatures(file, {key->publicKey}), sync::SignatureVerdict::BadSignature);
        EXPECT_FALSE(sync::KeyIdOf(key->publicKey).has_value());
        EXPECT_FALSE(crypto::SignP256(*key, kAbc).has_value());
        EXPECT_FALSE(crypto::GenerateP256().has_value());
    }
    // The same bytes and key verify again as soon as the guard is gone.
    EXPECT_EQ(sync::VerifySignatures(file, {key->publicKey}), sync::SignatureVerdict::Valid);
}

TEST(CryptoFailure, TheToolNeitherScansNorSignsAndChangesNothing) {
    TempFolder dir;
    MakeFixturePack(dir / "dist", false);
    const std::string manifest = dir / "dist/Update";
    ASSERT_EQ(RunPublish({"keygen", "--out", dir / "op.key"}).code, 0);
    {
        PlatformCryptoFails failing;
        // Scanning fails with a nonzero code and the SHA-256 message, and it creates no manifest
        // file.
        const RunResult scan = RunPublish({"scan", dir / "dist", "--out", manifest});
        EXPECT_NE(scan.code, 0);
        EXPECT_NE(scan.err.find("SHA-256 could not be computed"), std::string::npos) << scan.err;
        EXPECT_FALSE(Exists(manifest));
    }
    // With the platform restored, the same scan succeeds, so the earlier failure left nothing
    // behind.
    ASSERT_EQ(RunPublish({"scan", dir / "dist", "--out", manifest}).code, 0);
    const std::string unsigned_ = Bytes(manifest);
    {
        PlatformCryptoFails failing;
        const RunResult sign = RunPublish({"sign", "--key", dir / "op.key", manifest});
        EXPECT_NE(sign.code, 0);
        EXPECT_NE(sign.err.find("SHA-256 could not be computed"), std::string::npos) << sign.err;
        // A failed sign leaves the manifest byte for byte as it was before.
        EXPECT_EQ(Bytes(manifest), unsigned_);
    }
    // Signing works again once the guard is gone.
    EXPECT_EQ(RunPublish({"sign", "--key", dir / "op.key", manifest}).code, 0);
}

}  // namespace
}  // namespace qs::publish::test
