// The crypto interface over the platform's CNG (bcrypt.dll).
#include <windows.h>

#include <bcrypt.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "util/crypto.h"
#include "util/crypto_failure.h"

namespace qs::crypto {

namespace {

// NTSTATUS success and informational codes are non-negative; warnings and errors have the high bit
// set, so they count as failure.
bool Ok(NTSTATUS status) { return status >= 0; }

// An algorithm provider, opened once for the process and shared by every thread. Only a handle
// that opened is kept: a failed opening is tried again by the next caller, never remembered.
BCRYPT_ALG_HANDLE Provider(std::atomic<BCRYPT_ALG_HANDLE>& slot, const wchar_t* algorithm) {
    // A cached handle is returned even while a test forces failure, so every caller also checks
    // PlatformFailureForced itself.
    if (BCRYPT_ALG_HANDLE cached = slot.load(std::memory_order_acquire)) return cached;
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (PlatformFailureForced() || !Ok(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0)) || !handle)
        return nullptr;
    BCRYPT_ALG_HANDLE first = nullptr;
    // The first thread to store its handle wins, so exactly one handle per algorithm is kept for
    // the rest of the process.
    if (slot.compare_exchange_strong(first, handle, std::memory_order_acq_rel)) return handle;
    BCryptCloseAlgorithmProvider(handle, 0);  // another thread's opening came first
    return first;
}
std::atomic<BCRYPT_ALG_HANDLE> g_sha256Provider{nullptr};
std::atomic<BCRYPT_ALG_HANDLE> g_ecdsaProvider{nullptr};
BCRYPT_ALG_HANDLE Sha256Provider() { return Provider(g_sha256Provider, BCRYPT_SHA256_ALGORITHM); }
BCRYPT_ALG_HANDLE EcdsaProvider() { return Provider(g_ecdsaProvider, BCRYPT_ECDSA_P256_ALGORITHM); }

// Owns one CNG key handle and destroys it when it leaves scope, on failure paths too. Copying is
// deleted so the handle is destroyed only once, and Out() hands its address to the call that fills
// it.
class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (handle_) BCryptDestroyKey(handle_);
    }
    BCRYPT_KEY_HANDLE* Out() { return &handle_; }
    BCRYPT_KEY_HANDLE Get() const { return handle_; }

private:
    BCRYPT_KEY_HANDLE handle_ = nullptr;
};

// BCRYPT_ECCKEY_BLOB followed by X, Y and (for a private key) d.
std::vector<UCHAR> KeyBlob(ULONG magic, const PublicKey& pub, const PrivateKey* priv) {
    // The header, then X and Y at 32 bytes each and, for a private key, d: 64 or 96 bytes after
    // the header.
    std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64 + (priv ? 32 : 0));
    // 32 is the length in bytes of each coordinate and of d.
    BCRYPT_ECCKEY_BLOB header{magic, 32};
    std::memcpy(blob.data(), &header, sizeof(header));
    std::memcpy(blob.data() + sizeof(header), pub.data(), 64);
    if (priv) std::memcpy(blob.data() + sizeof(header) + 64, priv->data(), 32);
    return blob;
}

}  // namespace

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;  // nullptr once a step failed
    void Open() {
        // Cleared first so that any failure below leaves the state marked as failed.
        hash = nullptr;
        BCRYPT_ALG_HANDLE provider = Sha256Provider();
        if (!provider || PlatformFailureForced() || !Ok(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0)))
            hash = nullptr;
    }
    void Close() {
        if (hash) BCryptDestroyHash(hash);
        hash = nullptr;
    }
};

// A hash that cannot be opened is not an error here; it shows up as nullopt from Finish.
Sha256::Sha256() : state_(new State) { state_->Open(); }
Sha256::~Sha256() {
    if (state_) state_->Close();
}
// A moved-from object keeps a null state_, which the destructor and move assignment check before
// closing.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept {
    if (this != &other) {
        // The hash being replaced is destroyed before the other object's state is taken over.
        if (state_) state_->Close();
        state_ = std::move(other.state_);
    }
    return *this;
}

void Sha256::Update(const void* data, size_t size) {
    const UCHAR* bytes = static_cast<const UCHAR*>(data);
    // BCryptHashData takes a 32-bit length.
    while (size > 0 && state_->hash) {
        // Feeds at most 2^30 bytes per call, so 3 GiB goes in as three steps of 1 GiB. After a
        // failure the null handle ends the loop, and later Updates add nothing.
        const ULONG step = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
        if (PlatformFailureForced() || !Ok(BCryptHashData(state_->hash, const_cast<UCHAR*>(bytes), step, 0))) {
            state_->Close();  // the hash has lost bytes: it can give no digest any more
            return;
        }
        bytes += step;
        size -= step;
    }
}

std::optional<Digest> Sha256::Finish() {
    Digest digest{};
    const bool ok = state_->hash && !PlatformFailureForced() &&
                    Ok(BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
    // Reset runs on success and on failure alike: the finished handle cannot take more bytes, so a
    // new hash is opened and the object can be used again.
    Reset();
    if (!ok) return std::nullopt;
    return digest;
}

void Sha256::Reset() {
    state_->Close();
    state_->Open();
}

// A one-shot hash of a byte string; a failed step gives nullopt, just as Finish does.
std::optional<Digest> Sha256Of(std::string_view bytes) {
    Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    return hash.Finish();
}

bool VerifyP256(const PublicKey& key, const Digest& digest, const Signature& signature) {
    BCRYPT_ALG_HANDLE provider = EcdsaProvider();
    if (!provider || PlatformFailureForced()) return false;
    // The raw X‖Y key goes in as a public ECC blob; a key that cannot be imported means the
    // signature is refused.
    std::vector<UCHAR> blob = KeyBlob(BCRYPT_ECDSA_PUBLIC_P256_MAGIC, key, nullptr);
    Key handle;
    if (!Ok(BCryptImportKeyPair(provider, nullptr, BCRYPT_ECCPUBLIC_BLOB, handle.Out(), blob.data(),
                                static_cast<ULONG>(blob.size()), 0)))
        return false;
    // Local copies are made because BCryptVerifySignature takes non-const buffers.
    Digest hash = digest;
    Signature sig = signature;
    // Only success counts: STATUS_INVALID_SIGNATURE and every failure of the platform are a refusal.
    return BCryptVerifySignature(handle.Get(), nullptr, hash.data(), static_cast<ULONG>(hash.size()), sig.data(),
                                 static_cast<ULONG>(sig.size()), 0) == 0;
}

std::optional<KeyPair> GenerateP256() {
    BCRYPT_ALG_HANDLE provider = EcdsaProvider();
    if (!provider || PlatformFailureForced()) return std::nullopt;
    Key handle;
    // The pair must be finalized before it can be exported.
    if (!Ok(BCryptGenerateKeyPair(provider, handle.Out(), 256, 0)) || !Ok(BCryptFinalizeKeyPair(handle.Get(), 0)))
        return std::nullopt;
    // There is room for the header plus X, Y and d. The exported size must fill it exactly, so the
    // copies below read only bytes the export wrote.
    std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 96);
    ULONG size = 0;
    if (!Ok(BCryptExportKey(handle.Get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(), static_cast<ULONG>(blob.size()),
                            &size, 0)) ||
        size != blob.size())
        return std::nullopt;
    KeyPair pair;
    // X‖Y follow the header, and d follows them.
    std::memcpy(pair.publicKey.data(), blob.data() + sizeof(BCRYPT_ECCKEY_BLOB), 64);
    std::memcpy(pair.privateKey.data(), blob.data() + sizeof(BCRYPT_ECCKEY_BLOB) + 64, 32);
    return pair;
}

std::optional<Signature> SignP256(const KeyPair& key, const Digest& digest) {
    BCRYPT_ALG_HANDLE provider = EcdsaProvider();
    if (!provider || PlatformFailureForced()) return std::nullopt;
    // Both halves go into one private blob, so signing uses the key that the public half
    // describes.
    std::vector<UCHAR> blob = KeyBlob(BCRYPT_ECDSA_PRIVATE_P256_MAGIC, key.publicKey, &key.privateKey);
    Key handle;
    if (!Ok(BCryptImportKeyPair(provider, nullptr, BCRYPT_ECCPRIVATE_BLOB, handle.Out(), blob.data(),
                                static_cast<ULONG>(blob.size()), 0)))
        return std::nullopt;
    Digest hash = digest;
    Signature signature{};
    ULONG size = 0;
    // An r‖s signature must be exactly 64 bytes; any other reported size counts as a failure.
    if (!Ok(BCryptSignHash(handle.Get(), nullptr, hash.data(), static_cast<ULONG>(hash.size()), signature.data(),
                           static_cast<ULONG>(signature.size()), &size, 0)) ||
        size != signature.size())
        return std::nullopt;
    // A pair whose halves do not belong together signs what its public key cannot verify.
    if (!VerifyP256(key.publicKey, digest, signature)) return std::nullopt;
    return signature;
}

}  // namespace qs::crypto
