#pragma once
// The version of a Windows program, read from its version resource without Windows: the file
// version of the fixed part (VS_FIXEDFILEINFO) as "a.b.c.d", the text the program compares.
#include <optional>
#include <string>
#include <string_view>

namespace qs::publish {

// nullopt when the bytes are no PE image or carry no version resource.
std::optional<std::string> ProgramFileVersion(std::string_view image);

}  // namespace qs::publish
