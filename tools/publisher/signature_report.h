#pragma once
// The signature of a manifest judged against the keys given with --key, in check's form.
#include <vector>

#include "drift.h"
#include "tool.h"
#include "util/crypto.h"

namespace qs::publish {

// Empty when a given key's signature verifies and the manifest has a serial.
std::vector<Drift> SignatureDrift(const LoadedManifest& loaded, const std::vector<crypto::PublicKey>& keys);

// The signature as check and verify-remote judge it: against the keys when any is known; with
// none, "signature NOT checked" on standard error at every run, and an unsigned manifest is a
// finding unless allowUnsigned.
std::vector<Drift> SignatureFindings(const LoadedManifest& loaded, const std::vector<crypto::PublicKey>& keys,
                                     bool allowUnsigned, const Output& output);

}  // namespace qs::publish
