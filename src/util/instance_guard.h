#pragma once
// The single-instance guard's window side: bringing the copy that already runs to the front.
#include <windows.h>

namespace qs {

// When a top-level window of the class exists, restores and raises it and ends this process
// with exit code 0. Returns false when there is none.
bool ActivateRunningInstance(const wchar_t* className);
void BringInstanceToFront(HWND window);

}  // namespace qs
