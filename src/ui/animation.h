#pragma once
// The control animation queue: requests to move and resize a window or control run one after
// another from a 1 ms timer owned by the application window; each tick moves every dimension by
// a fraction of its remaining distance (at least one pixel).
#include <windows.h>

#include <string>

namespace qs {

constexpr int kKeep = 9999;  // a coordinate left unchanged
constexpr UINT_PTR kAnimationTimerEvent = 15369;
// A request whose control keeps refusing the bounds it is given is finished after this long.
constexpr DWORD kAnimationRefusalLimitMs = 1000;
// ChangeLayout waits at most this long for the window to reach its new height.
constexpr DWORD kLayoutWaitLimitMs = 5000;

struct AnimationRequest {
    HWND control = nullptr;
    int left = kKeep;
    int top = kKeep;
    int width = kKeep;
    int height = kKeep;
    double multiplier = 1.0;
    std::wstring task;
    AnimationRequest* next = nullptr;
};

// The window that owns the animation timer (the application's hidden window).
void SetAnimationOwner(HWND owner);

void AnimateControl(HWND obj, int left, int top, int width, int height, double multiplier, const std::wstring& task);
void CancelAnimations();
bool AnimationBusy();
std::wstring AnimationTask();

// The window moved to a monitor with another scale: the requests for it and its controls, the
// one being worked on and the queued ones, take their targets to the new DPI (a top-level
// window's position on the screen stays).
void RescaleAnimations(HWND window, int oldDpi, int newDpi);

// One step of a dimension toward its target: the remaining distance times the multiplier (the
// product rounded to a 64-bit mantissa, as in extended precision), rounded half to even, at
// least 1 and never past the target.
int AnimationStep(int current, int target, double multiplier);
double ClampMultiplier(double multiplier);

// Bounds of a window (screen) or a child control (relative to its parent).
RECT ControlBounds(HWND control);

}  // namespace qs
