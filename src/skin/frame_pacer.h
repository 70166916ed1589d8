#pragma once
// Redraws of the user-interface thread's controls gathered into frames: whatever asks to be
// redrawn (a progress bar that moved, the status log that got lines) is drawn at the thread's
// next frame, all together, and frames come at most once per kFrameIntervalMs. However many
// workers report and lines arrive, the window then draws about 30 times a second at most.
#include <windows.h>

#include <functional>

namespace qs::skin {

constexpr ULONGLONG kFrameIntervalMs = 33;

// The window is invalidated and updated at the next frame of the calling thread: at once when
// the last frame is kFrameIntervalMs ago, else when that time has passed.
void RedrawInNextFrame(HWND window);
// Work for the next frame (drawing of its own); a later request with the same key replaces an
// earlier one that has not run yet.
void InNextFrame(const void* key, std::function<void()> work);
// Frames this thread has drawn so far.
unsigned long long FramesDrawn();

}  // namespace qs::skin
