#pragma once
// What the profile functions read silently but players would choke on: a manifest re-saved in
// another encoding, and names given twice (the first wins on Windows, so the second is dead text
// that a reader of the file takes for real).
#include <string>
#include <string_view>
#include <vector>

namespace qs::publish {

// Empty when bytes are UTF-16LE with its byte-order mark or text that is not UTF-8 (code page
// 1251, or plain ASCII); otherwise why the program would read other names than the file shows.
std::string EncodingProblem(std::string_view bytes);

// "[modlist] mod3 given twice", "[Update] section given twice": each name that a section or a
// file holds more than once (compared as the profile functions compare them).
std::vector<std::string> DuplicateNames(std::string_view bytes);

}  // namespace qs::publish
