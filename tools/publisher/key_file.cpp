/*
 * Writes and reads the operators' private key file and turns a --key value into the public keys it
 * names. KeyFileText produces the header line and the private= and public= lines that ReadKeyFile
 * parses back, checking the header first and the public key's place on P-256 last.
 * TrustedKeysUnchecked accepts keys written inline, a file of them, a private key file or a saved
 * keygen output, and TrustedKeys adds the curve check through OnTheCurve. Messages point at the
 * fix when a public key was given where the private one is needed.
 */
#include "key_file.h"

#include <cstring>

#include "files.h"
#include "sync/signature.h"
#include "tool.h"
#include "util/base64.h"
#include "util/p256_point.h"

namespace qs::publish {

namespace {

constexpr const char kHeader[] = "quillsync-publish private key";

// Drops spaces, tabs, CR and LF from both ends; an all-blank string becomes empty.
std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    return s.substr(b);
}

// Splits on LF and trims each line; text ending in a newline yields a final empty line, and empty
// text yields one empty line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(Trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

template <size_t N>
bool DecodeInto(const std::string& text, std::array<unsigned char, N>& out) {
    const std::optional<std::string> raw = text::Base64Decode(text);
    if (!raw || raw->size() != N) return false;
    std::memcpy(out.data(), raw->data(), N);
    return true;
}

std::string Base64(const unsigned char* data, size_t size) {
    return text::Base64Encode(std::string_view(reinterpret_cast<const char*>(data), size));
}

}  // namespace

std::string KeyFileText(const crypto::KeyPair& pair) {
    return std::string(kHeader) + " (ECDSA P-256); keep it off the file host\n" +
           "private=" + Base64(pair.privateKey.data(), pair.privateKey.size()) + "\n" +
           "public=" + Base64(pair.publicKey.data(), pair.publicKey.size()) + "\n";
}

bool IsKeyFileText(const std::string& bytes) { return bytes.compare(0, sizeof(kHeader) - 1, kHeader) == 0; }

crypto::KeyPair ReadKeyFile(const std::string& path) {
    std::string bytes, error;
    // A path that names nothing on disk but parses as a key list means the public key itself was
    // typed where the key file belongs.
    if (files::KindOf(path) == files::Kind::Missing && sync::ParsePublicKeyList(Trimmed(path)))
        throw Failure("that is a public key; signing needs the private key file that keygen wrote (--key KEYFILE)");
    if (!files::ReadWhole(path, bytes, error))
        throw Failure(path + ": cannot read the private key file (" + error + ")");
    // Text without the header is tried as a public key list only to choose the message.
    if (!IsKeyFileText(bytes)) {
        const std::optional<std::vector<crypto::PublicKey>> keys = sync::ParsePublicKeyList(Trimmed(bytes));
        if (keys && !keys->empty())
            throw Failure(path + ": holds a public key; signing needs the private key file that keygen wrote");
        throw Failure(path + ": not a private key file of this tool (make one with: quillsync-publish keygen --out FILE)");
    }
    crypto::KeyPair pair;
    bool havePrivate = false, havePublic = false;
    // When a line is repeated, the last private= or public= line decides.
    for (const std::string& line : Lines(bytes)) {
        if (line.compare(0, 8, "private=") == 0) havePrivate = DecodeInto(line.substr(8), pair.privateKey);
        if (line.compare(0, 7, "public=") == 0) havePublic = DecodeInto(line.substr(7), pair.publicKey);
    }
    if (!havePrivate || !havePublic)
        throw Failure(path + ": the private key file is damaged (its private= or public= line is missing or wrong)");
    if (!crypto::IsP256Point(pair.publicKey))
        throw Failure(path + ": the private key file is damaged (its public= line is not a P-256 key)");
    return pair;
}

void RequirePrivateFile(const std::string& path) {
    // Nothing to do when only the owner may read the file; otherwise the message carries the
    // command that restricts it on this platform.
    if (!files::OthersMayRead(path)) return;
#ifdef _WIN32
    throw Failure(path + ": other users may read this private key file; make it yours alone and sign again:\n"
                  "  icacls \"" + path + "\" /inheritance:r /grant:r \"%USERNAME%\":F");
#else
    throw Failure(path + ": other users may read this private key file (as ssh, this tool refuses it); make it yours "
                  "alone and sign again:\n  chmod 600 '" + path + "'");
#endif
}

std::vector<crypto::PublicKey> OnTheCurve(std::vector<crypto::PublicKey> keys, const std::string& where) {
    for (const crypto::PublicKey& key : keys)
        if (!crypto::IsP256Point(key))
            throw Failure(where + ": " + sync::PublicKeyText(key) +
                          " is not a public key (no point of the P-256 curve: a character changed?); copy it again "
                          "from keygen's output or quillsync-publish public-key KEYFILE");
    return keys;
}

std::vector<crypto::PublicKey> TrustedKeys(const std::string& value) {
    std::vector<crypto::PublicKey> keys = TrustedKeysUnchecked(value);
    return OnTheCurve(std::move(keys), "--key");
}

std::vector<crypto::PublicKey> TrustedKeysUnchecked(const std::string& value) {
    // Tried in order: the value itself as keys, then as a file: a private key file gives its
    // public key, then the whole trimmed text as a key list, then its last non-blank line.
    if (std::optional<std::vector<crypto::PublicKey>> keys = sync::ParsePublicKeyList(value); keys && !keys->empty())
        return *keys;
    if (files::KindOf(value) != files::Kind::File)
        throw Failure("--key " + value + ": neither a public key (88 characters of base64, as keygen prints it) nor a file");
    std::string bytes, error;
    if (!files::ReadWhole(value, bytes, error)) throw Failure(value + ": cannot read the key file (" + error + ")");
    if (IsKeyFileText(bytes)) return {ReadKeyFile(value).publicKey};
    if (std::optional<std::vector<crypto::PublicKey>> keys = sync::ParsePublicKeyList(Trimmed(bytes));
        keys && !keys->empty())
        return *keys;
    // A saved keygen output: the key is its last line.
    const std::vector<std::string> lines = Lines(bytes);
    // Only the last non-blank line is tried; if it is no key, the loop stops rather than looking
    // further up.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->empty()) continue;
        if (std::optional<crypto::PublicKey> key = sync::ParsePublicKey(*it)) return {*key};
        break;
    }
    throw Failure(value + ": holds no public key (expected the 88 characters of base64 that keygen prints)");
}

}  // namespace qs::publish
