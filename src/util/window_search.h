#pragma once
// Finding a top-level window by a part of its title.
#include <windows.h>

#include <string>

namespace qs {

// The first top-level window in Z order (hidden ones too) whose title contains part, with
// only A-Z folded; 0 when none. An empty part finds nothing.
HWND FindWindowByTitle(const std::wstring& part);

}  // namespace qs
