#pragma once
// A whole number times a double, rounded as an x87 unit with a 64-bit mantissa rounds it, worked
// out with integers so that every compiler gives the same answer (MSVC's long double has only the
// 53-bit mantissa of a double).
#include <cstdint>

namespace qs {

// value × multiplier: the exact product rounded to 64 significant bits (to nearest, halves to
// even), then to a whole number (halves to even). 0 for a multiplier that is not a positive finite
// number; the largest 64-bit value when the result does not fit.
std::uint64_t RoundExtendedProduct(std::uint64_t value, double multiplier);

}  // namespace qs
