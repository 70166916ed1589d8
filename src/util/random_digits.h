#pragma once
// Random decimal digits.
#include <string>

namespace qs {

// Appends count random decimal digits (count 0 to 255) to text and returns it.
std::wstring& RandomDigits(int count, std::wstring& text);

}  // namespace qs
