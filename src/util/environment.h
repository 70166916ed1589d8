#pragma once
// Environment variables.
#include <string>

namespace qs {

// Expands %NAME% references; undefined names stay as they are. Never truncates.
std::wstring ExpandEnvVars(const std::wstring& text);

}  // namespace qs
