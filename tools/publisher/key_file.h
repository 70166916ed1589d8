#pragma once
// The operators' private key file and the public keys that --key names.
//
// The private key file is text:
//     quillsync-publish private key (ECDSA P-256); keep it off the file host
//     private=<base64 of d, 32 bytes>
//     public=<base64 of X‖Y, 64 bytes>
#include <string>
#include <vector>

#include "util/crypto.h"

namespace qs::publish {

std::string KeyFileText(const crypto::KeyPair& pair);
// Throws Failure naming path when the file cannot be read or is no private key file.
crypto::KeyPair ReadKeyFile(const std::string& path);
// True when bytes look like a private key file (its first line).
bool IsKeyFileText(const std::string& bytes);

// The keys that a --key value names: a public key as keygen prints it (or several, separated by
// commas), a file holding such text, or a private key file (its public key). Throws Failure.
// Every key is checked to be a point of P-256 (a typo gives none).
std::vector<crypto::PublicKey> TrustedKeys(const std::string& value);
std::vector<crypto::PublicKey> TrustedKeysUnchecked(const std::string& value);
// Throws Failure naming where unless every key is a point of P-256.
std::vector<crypto::PublicKey> OnTheCurve(std::vector<crypto::PublicKey> keys, const std::string& where);

// Throws Failure, saying how to fix it, when users other than its owner may read the private key file.
void RequirePrivateFile(const std::string& path);

}  // namespace qs::publish
