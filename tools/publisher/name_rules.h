#pragma once
// The names the tool publishes: why the program would refuse one, and the order players see.
#include <string>

namespace qs::publish {

// Empty when the program takes name as a file name; otherwise why it does not.
std::string RefusalReason(const std::wstring& name);

// The order of entries in a manifest: names compared without regard to case (as the profile
// functions fold them), by UTF-16 code units; names equal that way by their exact UTF-16 units.
bool PublishedBefore(const std::wstring& a, const std::wstring& b);

// Two names that Windows takes for one file (they differ in case only).
bool SameOnWindows(const std::wstring& a, const std::wstring& b);

}  // namespace qs::publish
