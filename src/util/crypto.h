#pragma once
// SHA-256 and ECDSA P-256, behind one interface with two back ends: the platform's CNG
// (bcrypt.dll) on Windows and OpenSSL's libcrypto elsewhere. Keys and signatures are raw:
// a public key is X‖Y (64 bytes), a private key d (32 bytes), a signature r‖s (64 bytes).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace qs::crypto {

using Digest = std::array<unsigned char, 32>;
using PublicKey = std::array<unsigned char, 64>;
using PrivateKey = std::array<unsigned char, 32>;
using Signature = std::array<unsigned char, 64>;

struct KeyPair {
    PrivateKey privateKey{};
    PublicKey publicKey{};
};

// An incremental SHA-256; Finish ends it and starts a new one. A step of the platform that fails
// (opening the hash, taking bytes, finishing) makes the whole hash fail: Finish then gives no
// digest, so that a hash which could not be computed is never taken for a value.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const void* data, size_t size);
    // The digest of every byte given since the start; nullopt when any step failed.
    std::optional<Digest> Finish();
    void Reset();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// nullopt when the hash could not be computed.
std::optional<Digest> Sha256Of(std::string_view bytes);

// True only for a valid signature of digest by key; false for a key that is not a point of the
// curve, and whenever the platform fails to judge it.
bool VerifyP256(const PublicKey& key, const Digest& digest, const Signature& signature);

// A new key pair from the platform's random source; nullopt when the platform refuses.
std::optional<KeyPair> GenerateP256();
// nullopt when the pair is no valid key.
std::optional<Signature> SignP256(const KeyPair& key, const Digest& digest);

// Test seam: while on, every call into the platform's hash and signature functions (opening a
// provider, each step of a hash, each verification, signing, key generation) fails as a failure
// of the platform would. Applies to every thread.
void SetPlatformFailureForTest(bool fail);

}  // namespace qs::crypto
