#pragma once
// How the tool writes numbers, sizes and JSON for people and for scripts.
#include <cstdint>
#include <string>
#include <vector>

namespace qs::publish {

// "1 mod", "2 mods".
std::string Plural(std::uint64_t n, const char* one, const char* many);
// Bytes in binary megabytes with one decimal: "49.9 MiB".
std::string Mebibytes(std::uint64_t bytes);
// Seconds with one decimal: "0.2 s".
std::string Seconds(double seconds);
// A JSON string of UTF-8 text, quotes included.
std::string JsonString(const std::string& utf8);
// A JSON array of strings.
std::string JsonStrings(const std::vector<std::string>& items);

}  // namespace qs::publish
