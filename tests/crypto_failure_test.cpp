// A hash or a signature check that the platform cannot compute is a refusal: the manifest is not
// accepted, a file in place is not counted as the manifest's, a download is not stored. The seam
// makes every call into CNG fail as a failure of the platform would.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>

#include "net/download.h"
#include "signing_support.h"
#include "sync/file_content.h"
#include "sync/manifest_trust.h"
#include "sync/signature.h"
#include "test_support.h"

using namespace qs;
using namespace qs::test;

namespace {

// The platform's crypto fails while this lives.
class PlatformCryptoFails {
public:
    PlatformCryptoFails() { crypto::SetPlatformFailureForTest(true); }
    ~PlatformCryptoFails() { crypto::SetPlatformFailureForTest(false); }
    PlatformCryptoFails(const PlatformCryptoFails&) = delete;
    PlatformCryptoFails& operator=(const PlatformCryptoFails&) = delete;
};

const std::string kManifest =
    "[Update]\r\nserial=7\r\n[modlist]\r\nCount=1\r\nmod1=a.jar\r\nmod1bytes=3\r\n"
    "mod1sha256=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\r\n";

net::FileExpectation Expect(const std::string& bytes) {
    net::FileExpectation e;
    e.bytes = bytes.size();
    e.sha256 = crypto::Sha256Of(bytes).value();
    return e;
}

}  // namespace

TEST(CryptoFailure, ASignedManifestIsRefusedWhenItCannotBeVerified) {
    const crypto::KeyPair key = TestPublisherKey();
    const std::string file = SignedManifest(kManifest, {key});
    ASSERT_FALSE(file.empty());
    const sync::PublisherTrust trust = sync::PublisherTrustOf(sync::PublicKeyText(key.publicKey));
    ASSERT_TRUE(sync::JudgeManifest(file, trust, std::nullopt).Accepted());
    {
        PlatformCryptoFails failing;
        EXPECT_EQ(sync::VerifySignatures(file, {key.publicKey}), sync::SignatureVerdict::BadSignature);
        const sync::ManifestJudgement judgement = sync::JudgeManifest(file, trust, std::nullopt);
        EXPECT_EQ(judgement.refusal, sync::ManifestRefusal::BadSignature);
        EXPECT_FALSE(judgement.SerialToRemember().has_value());
        EXPECT_FALSE(sync::KeyIdOf(key.publicKey).has_value());
    }
    // Nothing of the failure stays with the process: the next check is judged afresh.
    EXPECT_TRUE(sync::JudgeManifest(file, trust, std::nullopt).Accepted());
}

TEST(CryptoFailure, AFileInPlaceIsNotCountedAsVerifiedNorRemembered) {
    TempDir dir;
    const std::wstring path = dir / L"a.jar";
    WriteFileBytes(path, "abc");
    const net::FileExpectation expected = Expect("abc");
    {
        PlatformCryptoFails failing;
        sync::LocalFileJudge judge({}, nullptr);
        judge.Prepare({{path, expected}}, 2);
        const sync::FileVerdict verdict = judge.Judge(path, expected);
        EXPECT_FALSE(verdict.matches);
        EXPECT_EQ(judge.Seen().Size(), 0u) << "no digest to remember for the next check";
        EXPECT_FALSE(sync::HashFile(path).has_value());
    }
    sync::LocalFileJudge judge({}, nullptr);
    EXPECT_TRUE(judge.Judge(path, expected).matches);
    EXPECT_EQ(judge.Seen().Size(), 1u);
}

TEST(CryptoFailure, ADownloadWhoseHashCannotBeComputedStoresNothing) {
    SetRetryWaitScaleForTest(0.01);
    const std::string body = ZipOfSize(5000, 'h');
    HostPut(L"cf/a.jar", body);
    TempDir dir;
    DownloadOptions options;
    options.expected = Expect(body);
    {
        PlatformCryptoFails failing;
        const DownloadResult r = Download(HostUrl() + L"/cf/a.jar", dir / L"a.jar", options);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure, DownloadFailure::NotAsExpected);
        EXPECT_TRUE(FilesIn(dir.Path()).empty()) << "no file and no temporary";
    }
    const DownloadResult r = Download(HostUrl() + L"/cf/a.jar", dir / L"a.jar", options);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.sha256, crypto::Sha256Of(body).value());
    SetRetryWaitScaleForTest(1.0);
}
