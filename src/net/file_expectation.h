#pragma once
// What a body must be: the exact size and SHA-256 that the trusted source gives for a file, where
// it gives them. No platform header: the publisher tool shares it.
#include <cstdint>
#include <optional>

#include "util/crypto.h"

namespace qs::net {

struct FileExpectation {
    std::optional<std::uint64_t> bytes;
    std::optional<crypto::Digest> sha256;
    // A size that is no whole number of bytes, or a hash that is not 64 hexadecimal digits: the
    // entry can be trusted for nothing.
    bool invalid = false;
    bool Any() const { return bytes.has_value() || sha256.has_value(); }
    bool Complete() const { return bytes.has_value() && sha256.has_value(); }
    // True when a file of this size and hash is what the source means (what it leaves out is
    // not compared).
    bool Matches(std::uint64_t size, const crypto::Digest& hash) const {
        return !invalid && (!bytes || *bytes == size) && (!sha256 || *sha256 == hash);
    }
};

}  // namespace qs::net
