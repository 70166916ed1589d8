/*
 * RandomDigits appends digits drawn from one static Mersenne Twister, reseeded on each call from
 * the performance counter or, failing that, the tick count.
 */
#include "util/random_digits.h"

#include <windows.h>

#include <cstdint>
#include <random>

namespace qs {

std::wstring& RandomDigits(int count, std::wstring& text) {
    static std::mt19937 generator;  // the process-wide generator, re-seeded on every call
    LARGE_INTEGER counter{};
    if (QueryPerformanceCounter(&counter))
        generator.seed(static_cast<std::uint32_t>(counter.QuadPart ^ (counter.QuadPart >> 32)));
    else
        generator.seed(GetTickCount());
    std::uniform_int_distribution<int> digit(0, 9);
    if (count < 0) count = 0;
    if (count > 255) count = 255;
    for (int i = 0; i < count; ++i) text += static_cast<wchar_t>(L'0' + digit(generator));
    return text;
}

}  // namespace qs
