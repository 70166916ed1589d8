/*
 * Checks the curve equation y² = x³ − 3x + b modulo the field prime with plain eight-word
 * arithmetic. Both coordinates are decoded from big-endian bytes and rejected unless below the
 * prime; then both sides are computed with AddMod, SubMod and MulMod, each keeping its result
 * below the prime.
 */
#include "util/p256_point.h"

#include <cstddef>
#include <cstdint>

namespace qs::crypto {

namespace {

// 256-bit numbers as eight 32-bit words, least significant first.
using Word8 = std::array<std::uint32_t, 8>;

constexpr Word8 kPrime = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0x00000000, 0x00000000, 0x00000001, 0xFFFFFFFF};
constexpr Word8 kB = {0x27D2604B, 0x3BCE3C3E, 0xCC53B0F6, 0x651D06B0, 0x769886BC, 0xB3EBBD55, 0xAA3A93E7, 0x5AC635D8};

Word8 FromBigEndian(const unsigned char* bytes) {
    Word8 w{};
    for (int i = 0; i < 8; ++i) {
        // Word i comes from bytes 4·(7−i) to 4·(7−i)+3, so bytes 0..3 fill the top word 7.
        const unsigned char* at = bytes + 4 * (7 - i);
        w[static_cast<size_t>(i)] = static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
                                    static_cast<std::uint32_t>(at[2]) << 8 | at[3];
    }
    return w;
}

bool Less(const Word8& a, const Word8& b) {
    for (size_t i = 8; i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i];
    return false;
}

// a - b, ignoring a borrow out of the top.
Word8 Sub(const Word8& a, const Word8& b) {
    Word8 r{};
    std::int64_t borrow = 0;
    for (size_t i = 0; i < 8; ++i) {
        std::int64_t d = static_cast<std::int64_t>(a[i]) - b[i] - borrow;
        borrow = d < 0 ? 1 : 0;
        // On a borrow, adding 2^32 turns the negative difference into its 32-bit word.
        r[i] = static_cast<std::uint32_t>(d + (borrow << 32));
    }
    return r;
}

// (a + b) mod p for a, b < p.
Word8 AddMod(const Word8& a, const Word8& b) {
    Word8 r{};
    std::uint64_t carry = 0;
    for (size_t i = 0; i < 8; ++i) {
        const std::uint64_t s = static_cast<std::uint64_t>(a[i]) + b[i] + carry;
        r[i] = static_cast<std::uint32_t>(s);
        carry = s >> 32;
    }
    // With a, b < p the sum is below 2p, so one subtraction suffices; a carry means the sum passed
    // 2^256, and Sub's wrap-around still yields the right value.
    if (carry || !Less(r, kPrime)) r = Sub(r, kPrime);
    return r;
}

// When a < b, a − b mod p is computed as a + (p − b).
Word8 SubMod(const Word8& a, const Word8& b) { return Less(a, b) ? AddMod(a, Sub(kPrime, b)) : Sub(a, b); }

// (a · b) mod p by doubling and adding, from b's top bit down.
Word8 MulMod(const Word8& a, const Word8& b) {
    Word8 r{};
    for (size_t i = 256; i-- > 0;) {
        r = AddMod(r, r);
        if ((b[i / 32] >> (i % 32)) & 1) r = AddMod(r, a);
    }
    return r;
}

}  // namespace

bool IsP256Point(const std::array<unsigned char, 64>& xy) {
    const Word8 x = FromBigEndian(xy.data()), y = FromBigEndian(xy.data() + 32);
    if (!Less(x, kPrime) || !Less(y, kPrime)) return false;
    const Word8 x3 = MulMod(MulMod(x, x), x);
    const Word8 threeX = AddMod(AddMod(x, x), x);
    const Word8 right = AddMod(SubMod(x3, threeX), kB);
    return MulMod(y, y) == right;
}

}  // namespace qs::crypto
