// The crypto interface over OpenSSL's libcrypto (the publisher tool's build for Linux).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <cstring>

#include "util/crypto.h"
#include "util/crypto_failure.h"

namespace qs::crypto {

namespace {

// Lets EcKey free its EC_KEY with EC_KEY_free on every path out of a function.
struct EcKeyDeleter {
    void operator()(EC_KEY* key) const { EC_KEY_free(key); }
};
using EcKey = std::unique_ptr<EC_KEY, EcKeyDeleter>;

// Builds a public-only P-256 key from raw X‖Y. It returns nullptr when any step fails or when
// EC_KEY_check_key rejects the point, which is how a key off the curve is turned away.
EcKey PublicEcKey(const PublicKey& key) {
    EcKey ec(EC_KEY_new_by_curve_name(NID_X9_62_prime256v1));
    if (!ec) return nullptr;
    // The 65-byte form of the point: a leading 0x04, then X and Y.
    unsigned char point[65];
    point[0] = 0x04;  // uncompressed
    std::memcpy(point + 1, key.data(), 64);
    const EC_GROUP* group = EC_KEY_get0_group(ec.get());
    EC_POINT* p = EC_POINT_new(group);
    const bool ok = p && EC_POINT_oct2point(group, p, point, sizeof(point), nullptr) == 1 &&
                    EC_KEY_set_public_key(ec.get(), p) == 1 && EC_KEY_check_key(ec.get()) == 1;
    // p is freed on every outcome, including when EC_POINT_new failed and p is null.
    EC_POINT_free(p);
    return ok ? std::move(ec) : nullptr;
}

}  // namespace

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;  // nullptr once a step failed
    void Open() {
        context = EVP_MD_CTX_new();
        // When EVP_MD_CTX_new fails, context is already null. When a forced failure or the init
        // fails, the new context is freed, so a null context alone marks a failed hash.
        if (context && (PlatformFailureForced() || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)) Close();
    }
    void Close() {
        EVP_MD_CTX_free(context);
        context = nullptr;
    }
};

Sha256::Sha256() : state_(new State) { state_->Open(); }
Sha256::~Sha256() {
    if (state_) state_->Close();
}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept {
    if (this != &other) {
        if (state_) state_->Close();
        state_ = std::move(other.state_);
    }
    return *this;
}

void Sha256::Update(const void* data, size_t size) {
    // Zero bytes change nothing and cannot fail the hash; a hash that already failed takes no more
    // bytes.
    if (!state_->context || size == 0) return;
    // A hash that has lost bytes can give no digest any more.
    if (PlatformFailureForced() || EVP_DigestUpdate(state_->context, data, size) != 1) state_->Close();
}

std::optional<Digest> Sha256::Finish() {
    Digest digest{};
    unsigned int size = 0;
    const bool ok = state_->context && !PlatformFailureForced() &&
                    EVP_DigestFinal_ex(state_->context, digest.data(), &size) == 1 && size == digest.size();
    // Reset follows every Finish, successful or not, so the object starts a fresh hash.
    Reset();
    if (!ok) return std::nullopt;
    return digest;
}

void Sha256::Reset() {
    state_->Close();
    state_->Open();
}

std::optional<Digest> Sha256Of(std::string_view bytes) {
    Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    return hash.Finish();
}

bool VerifyP256(const PublicKey& key, const Digest& digest, const Signature& signature) {
    if (PlatformFailureForced()) return false;
    EcKey ec = PublicEcKey(key);
    if (!ec) return false;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    // r and s are the big-endian halves of the 64-byte signature.
    BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
    BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
    // Until ECDSA_SIG_set0 succeeds, r and s are still separate, and each is freed here;
    // afterwards sig owns them.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig, r, s) != 1) {
        BN_free(r);
        BN_free(s);
        ECDSA_SIG_free(sig);
        return false;
    }
    // 1 is a valid signature; 0 (invalid) and -1 (an error of the library) are both a refusal.
    const bool ok = ECDSA_do_verify(digest.data(), static_cast<int>(digest.size()), sig, ec.get()) == 1;
    // Freeing sig frees r and s along with it.
    ECDSA_SIG_free(sig);
    return ok;
}

std::optional<KeyPair> GenerateP256() {
    if (PlatformFailureForced()) return std::nullopt;
    EcKey ec(EC_KEY_new_by_curve_name(NID_X9_62_prime256v1));
    if (!ec || EC_KEY_generate_key(ec.get()) != 1) return std::nullopt;
    KeyPair pair;
    unsigned char point[65];
    // The uncompressed point must take all 65 bytes, and its leading 0x04 is dropped below.
    // BN_bn2binpad left-pads d with zeros to 32 bytes, so a d with leading zero bytes still fills
    // privateKey.
    if (EC_POINT_point2oct(EC_KEY_get0_group(ec.get()), EC_KEY_get0_public_key(ec.get()), POINT_CONVERSION_UNCOMPRESSED,
                           point, sizeof(point), nullptr) != sizeof(point) ||
        BN_bn2binpad(EC_KEY_get0_private_key(ec.get()), pair.privateKey.data(), 32) != 32)
        return std::nullopt;
    std::memcpy(pair.publicKey.data(), point + 1, 64);
    return pair;
}

std::optional<Signature> SignP256(const KeyPair& key, const Digest& digest) {
    if (PlatformFailureForced()) return std::nullopt;
    EcKey ec = PublicEcKey(key.publicKey);
    if (!ec) return std::nullopt;
    BIGNUM* d = BN_bin2bn(key.privateKey.data(), 32, nullptr);
    // With d set, EC_KEY_check_key also checks that d belongs to the public point, so mismatched
    // halves are refused before signing.
    const bool keyed = d && EC_KEY_set_private_key(ec.get(), d) == 1 && EC_KEY_check_key(ec.get()) == 1;
    // The copy of d is wiped and freed on every outcome.
    BN_clear_free(d);
    if (!keyed) return std::nullopt;
    ECDSA_SIG* sig = ECDSA_do_sign(digest.data(), static_cast<int>(digest.size()), ec.get());
    if (!sig) return std::nullopt;
    Signature out{};
    // r and s are each left-padded to 32 bytes, giving the fixed r‖s layout.
    const bool ok = BN_bn2binpad(ECDSA_SIG_get0_r(sig), out.data(), 32) == 32 &&
                    BN_bn2binpad(ECDSA_SIG_get0_s(sig), out.data() + 32, 32) == 32;
    ECDSA_SIG_free(sig);
    // The new signature must pass VerifyP256 with the public key before it is returned.
    if (!ok || !VerifyP256(key.publicKey, digest, out)) return std::nullopt;
    return out;
}

}  // namespace qs::crypto
