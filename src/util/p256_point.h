#pragma once
// Whether 64 bytes X‖Y are a point of the curve P-256 (y² = x³ − 3x + b over its prime field),
// so that a mistyped public key is told apart from a key that merely signed nothing. No platform
// header, no big-number library: the build's configuration and both tool builds use it alike.
#include <array>

namespace qs::crypto {

bool IsP256Point(const std::array<unsigned char, 64>& xy);

}  // namespace qs::crypto
