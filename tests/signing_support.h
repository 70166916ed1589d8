#pragma once
// Signed manifests for the tests: signed with the same code that the publisher tool signs with,
// and the key made for the tests by the openssl command-line tool.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/signature.h"
#include "test_env.h"
#include "util/base64.h"
#include "util/crypto.h"

namespace qs::test {

// The content with one signature line per key appended, in the content's encoding.
inline std::string SignedManifest(const std::string& content, const std::vector<crypto::KeyPair>& keys) {
    const bool utf16 = content.size() >= 2 && content[0] == '\xFF' && content[1] == '\xFE';
    std::string file = sync::WithFinalLineEnd(content, utf16);
    const crypto::Digest digest = crypto::Sha256Of(file).value();
    for (const crypto::KeyPair& key : keys) {
        const std::optional<crypto::Signature> signature = crypto::SignP256(key, digest);
        if (!signature) return {};  // a test that signs with a broken pair sees an unsigned empty file
        file += sync::SignatureLineBytes({sync::KeyIdOf(key.publicKey).value(), *signature}, utf16);
    }
    return file;
}

// The openssl-made test key; a pair whose halves do not fit signs nothing (SignP256 checks).
inline crypto::KeyPair TestPublisherKey() {
    crypto::KeyPair pair;
    const std::optional<std::string> d = text::Base64Decode(QS_TEST_ENV_PUBLISHER_PRIVATE);
    const std::optional<std::string> xy = text::Base64Decode(QS_TEST_ENV_PUBLISHER_KEY);
    if (d && d->size() == pair.privateKey.size()) std::memcpy(pair.privateKey.data(), d->data(), d->size());
    if (xy && xy->size() == pair.publicKey.size()) std::memcpy(pair.publicKey.data(), xy->data(), xy->size());
    return pair;
}

}  // namespace qs::test
