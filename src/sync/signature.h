#pragma once
// The operators' signatures on a manifest. A signed manifest ends with one or more lines
//     ;signature <key id: 16 lower-case hex digits> <base64 of r‖s, 86 characters, no padding>
// (a line without "=", which the profile functions read as no key at all), each signing with
// ECDSA P-256 the SHA-256 of exactly the bytes before the first such line. The lines are in the
// file's own encoding (code page 1251, or UTF-16LE after its byte-order mark) and end with CR LF
// (the last one may end without). Nothing else may follow the first of them: a blank line, a bare
// carriage return, a NUL or any other byte makes the file damaged.
// No platform header: the publisher tool signs with the same code that the program verifies with.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/crypto.h"

namespace qs::sync {

// A key's short name: the first 8 bytes of the SHA-256 of X‖Y, as 16 lower-case hex digits;
// nullopt when the hash could not be computed.
std::optional<std::string> KeyIdOf(const crypto::PublicKey& key);

// A public key as the build constant and the publisher tool write it: base64 of X‖Y (88 characters).
std::string PublicKeyText(const crypto::PublicKey& key);
std::optional<crypto::PublicKey> ParsePublicKey(std::string_view text);
// A comma-separated list of keys (blanks around each ignored, empty items skipped); nullopt when
// one of them is no key.
std::optional<std::vector<crypto::PublicKey>> ParsePublicKeyList(std::string_view text);

// More signature lines than this make a file damaged (each costs a verification).
constexpr size_t kMaxSignatureLines = 16;

struct SignatureLine {
    std::string keyId;
    crypto::Signature signature{};
};

// A manifest file taken apart at its first signature line.
struct SignedParts {
    std::string_view content;          // the signed bytes: everything before the first signature line
    std::vector<SignatureLine> lines;  // empty for an unsigned file
    bool utf16 = false;                // the file's encoding
    // Something other than well-formed signature lines follows the first one: bytes that no
    // signature covers, so the file is not to be trusted as signed. (Reading stops there.)
    bool malformed = false;
    // More than kMaxSignatureLines signature lines (reading stops after that many).
    bool tooMany = false;
};
SignedParts SplitSignatures(std::string_view file);

// One signature line in the given encoding, CR LF included.
std::string SignatureLineBytes(const SignatureLine& line, bool utf16);

// The content ends with a line end, so that a line appended after it starts a line of its own.
// (CR LF in the content's encoding is added when it does not.)
std::string WithFinalLineEnd(std::string_view content, bool utf16);

enum class SignatureVerdict {
    Valid,         // a signature by one of the trusted keys verifies
    Unsigned,      // no signature line
    UnknownKey,    // signed, but by no trusted key
    // A trusted key's signature does not verify, the signature lines are malformed or too many, or
    // the hash that a verification needs could not be computed.
    BadSignature,
};
SignatureVerdict VerifySignatures(std::string_view file, const std::vector<crypto::PublicKey>& trusted);

}  // namespace qs::sync
