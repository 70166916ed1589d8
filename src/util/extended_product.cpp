#include "util/extended_product.h"

#include <cmath>
#include <limits>

namespace qs {

namespace {

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

struct Wide {
    std::uint64_t high = 0, low = 0;  // high * 2^64 + low
};

Wide Multiply(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu)};
}

int BitLength(std::uint64_t v) {
    int n = 0;
    while (v) {
        v >>= 1;
        ++n;
    }
    return n;
}

int BitLength(const Wide& v) { return v.high ? 64 + BitLength(v.high) : BitLength(v.low); }

// The bits of v from bit `shift` upwards (they fit in 64 bits), and how the bits below compare with
// half of one unit there: -1 below, 0 exactly half, 1 above. 0 < shift < 128.
std::uint64_t ShiftRight(const Wide& v, int shift, int& againstHalf) {
    std::uint64_t quotient, rest, half;
    bool restHigh = false;  // the rest below the shift has bits in the high word (shift > 64)
    std::uint64_t restLow = 0;
    if (shift < 64) {
        quotient = (v.low >> shift) | (v.high << (64 - shift));
        rest = v.low & ((std::uint64_t{1} << shift) - 1);
        half = std::uint64_t{1} << (shift - 1);
    } else if (shift == 64) {
        quotient = v.high;
        rest = v.low;
        half = std::uint64_t{1} << 63;
    } else {
        quotient = v.high >> (shift - 64);
        // Compare the rest (high part below bit shift-64, then the whole low word) with 2^(shift-1).
        rest = v.high & ((std::uint64_t{1} << (shift - 64)) - 1);
        half = std::uint64_t{1} << (shift - 65);
        restHigh = true;
        restLow = v.low;
    }
    if (rest > half || (restHigh && rest == half && restLow != 0))
        againstHalf = 1;
    else if (rest == half && (!restHigh || restLow == 0))
        againstHalf = 0;
    else
        againstHalf = -1;
    return quotient;
}

bool RoundUp(int againstHalf, std::uint64_t quotient) { return againstHalf > 0 || (againstHalf == 0 && (quotient & 1)); }

}  // namespace

std::uint64_t RoundExtendedProduct(std::uint64_t value, double multiplier) {
    if (!(multiplier > 0) || !std::isfinite(multiplier) || value == 0) return 0;
    // multiplier = mantissa × 2^exponent with a 53-bit whole mantissa.
    int exponent = 0;
    const double fraction = std::frexp(multiplier, &exponent);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    exponent -= 53;

    // The exact product, then rounded to 64 significant bits: significand × 2^exponent.
    const Wide product = Multiply(value, mantissa);
    std::uint64_t significand = product.low;
    const int excess = BitLength(product) - 64;
    if (excess > 0) {
        int againstHalf = 0;
        significand = ShiftRight(product, excess, againstHalf);
        exponent += excess;
        if (RoundUp(againstHalf, significand)) {
            if (significand == kMax64) {
                significand = std::uint64_t{1} << 63;
                ++exponent;
            } else {
                ++significand;
            }
        }
    }

    // That number rounded to a whole one.
    if (exponent >= 0) {
        if (exponent >= 64 || significand > (kMax64 >> exponent)) return kMax64;
        return significand << exponent;
    }
    const int shift = -exponent;
    if (shift > 64) return 0;  // below one half
    int againstHalf = 0;
    const std::uint64_t whole = ShiftRight(Wide{0, significand}, shift, againstHalf);
    return RoundUp(againstHalf, whole) ? whole + 1 : whole;
}

}  // namespace qs
