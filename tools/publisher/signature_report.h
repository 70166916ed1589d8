#pragma once
// The signature of a manifest judged against the keys given with --key, in check's form.
#include <vector>

#include "drift.h"
#include "util/crypto.h"

namespace qs::publish {

// Empty when a given key's signature verifies and the manifest has a serial.
std::vector<Drift> SignatureDrift(const LoadedManifest& loaded, const std::vector<crypto::PublicKey>& keys);

}  // namespace qs::publish
