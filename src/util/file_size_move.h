#pragma once
// Measuring a file and moving one into place.
#include <cstdint>
#include <string>

namespace qs {

// Size of the file in bytes; 0 when it does not exist. Raises OsError when it exists but
// cannot be opened.
std::int64_t FileSizeOf(const std::wstring& fileName);

// Moves source to target; with keepExisting an existing target makes it fail, otherwise the
// target is deleted first.
bool MoveFileTo(const std::wstring& source, const std::wstring& target, bool keepExisting);

}  // namespace qs
