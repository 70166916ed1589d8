/*
 * Runs a single queue of move-and-resize requests from a 1 ms timer on the owner window.
 * AnimateControl copies each request into a heap-linked list and starts the timer if none runs.
 * Tick pops one request into `active` whenever TakeNext is set, then moves its changing dimensions
 * one AnimationStep per tick. A request ends when every changing dimension has arrived, or when
 * the control has refused its bounds for kAnimationRefusalLimitMs. The timer stops when a request
 * ends with nothing left queued. All state sits in one global, touched only on the owner window's
 * thread.
 */
#include "ui/animation.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "util/extended_product.h"
#include "util/window_base.h"

namespace qs {

namespace {

struct AnimationState {
    HWND owner = nullptr;
    AnimationRequest* head = nullptr;
    AnimationRequest* tail = nullptr;
    // QueuedCount is kept apart from the list. CancelAnimations zeroes it and leaves the nodes,
    // and the next AnimateControl with no timer running frees them.
    int QueuedCount = 0;
    // TakeNext is set when no request is under way, so the next Tick pops the head.
    bool TakeNext = true;
    WORD AnimTimerId = 0;
    AnimationRequest active;
    // These flags are fixed when a request is popped: only the dimensions that differed from the
    // control's bounds at that moment are moved.
    bool MoveWidth = false, MoveHeight = false, MoveLeft = false, MoveTop = false;
    bool refusing = false;   // the control did not take the bounds it was last given
    DWORD refusedSince = 0;  // tick count of the first of those refusals
};

AnimationState g;

void InitQueue() {
    while (g.head) {
        AnimationRequest* next = g.head->next;
        delete g.head;
        g.head = next;
    }
    g.tail = nullptr;
}

void PushRequest(const AnimationRequest& e) {
    auto* request = new AnimationRequest(e);
    request->next = nullptr;
    if (g.tail)
        g.tail->next = request;
    else
        g.head = request;
    g.tail = request;
}

// This needs a non-empty list. Tick calls it only while QueuedCount > 0.
void PopRequest() {
    AnimationRequest* head = g.head;
    g.active = *head;
    g.active.next = nullptr;
    g.head = head->next;
    if (!g.head) g.tail = nullptr;
    delete head;
}

void SupersedeTask(const std::wstring& task) {
    const std::wstring& current = g.active.task;
    // A new task that contains the active task's text, such as "size" again, drops the request
    // under way. The next tick pops the next request without waiting for the old one to arrive.
    if (!current.empty() && task.find(current) != std::wstring::npos) g.TakeNext = true;
}

void StopTimer() {
    if (g.AnimTimerId) KillTimer(g.owner, kAnimationTimerEvent);
    g.AnimTimerId = 0;
}

void SetBoundsOf(HWND control, const RECT& r) {
    SetWindowPos(control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void Tick() {
    if (g.QueuedCount > 0 && g.TakeNext) {
        g.TakeNext = false;
        PopRequest();
        --g.QueuedCount;
        g.refusing = false;
        const AnimationRequest& e = g.active;
        // If the control is gone, the bounds count as zero. Tick then skips moving and finishes
        // the request at once.
        RECT r = IsWindow(e.control) ? ControlBounds(e.control) : RECT{};
        g.MoveWidth = e.width != kKeep && e.width != r.right - r.left;
        g.MoveHeight = e.height != kKeep && e.height != r.bottom - r.top;
        g.MoveLeft = e.left != kKeep && e.left != r.left;
        g.MoveTop = e.top != kKeep && e.top != r.top;
    }
    const AnimationRequest& e = g.active;
    bool arrived = true;
    if (IsWindow(e.control)) {
        RECT r = ControlBounds(e.control);
        int left = r.left, top = r.top, width = r.right - r.left, height = r.bottom - r.top;
        if (g.MoveWidth && width != e.width) width = AnimationStep(width, e.width, e.multiplier);
        if (g.MoveHeight && height != e.height)
            height = AnimationStep(height, e.height, e.multiplier);
        if (g.MoveLeft && left != e.left) left = AnimationStep(left, e.left, e.multiplier);
        if (g.MoveTop && top != e.top) top = AnimationStep(top, e.top, e.multiplier);
        RECT wanted{left, top, left + width, top + height};
        if (!EqualRect(&wanted, &r)) SetBoundsOf(e.control, wanted);
        r = ControlBounds(e.control);
        // A control that does not take the bounds it is given does not hold the queue forever.
        if (EqualRect(&wanted, &r)) {
            g.refusing = false;
        } else if (!g.refusing) {
            g.refusing = true;
            g.refusedSince = GetTickCount();
        }
        arrived = (!g.MoveWidth || r.right - r.left == e.width) &&
                  (!g.MoveHeight || r.bottom - r.top == e.height) && (!g.MoveLeft || r.left == e.left) &&
                  (!g.MoveTop || r.top == e.top);
        // Tick counts are subtracted as unsigned DWORD values, so the limit still holds across a
        // GetTickCount wrap.
        if (!arrived && g.refusing && GetTickCount() - g.refusedSince >= kAnimationRefusalLimitMs) arrived = true;
    }
    if (arrived) {
        g.TakeNext = true;
        if (g.QueuedCount == 0) StopTimer();
    }
}

void CALLBACK AnimationTimerProc(HWND, UINT, UINT_PTR, DWORD) { Guarded(nullptr, Tick); }

}  // namespace

void SetAnimationOwner(HWND owner) { g.owner = owner; }

// Keeps the multiplier in [0.001, 1]. A multiplier of 1 reaches the target in one step.
double ClampMultiplier(double multiplier) {
    if (multiplier > 1.0) multiplier = 1.0;
    if (multiplier < 0.001) multiplier = 0.001;
    return multiplier;
}

// Callers step only while current differs from target. At a distance of 0 the step would still be
// 1 pixel.
int AnimationStep(int current, int target, double multiplier) {
    const std::int64_t distance = std::abs(static_cast<std::int64_t>(current) - target);
    // The product in extended precision (64-bit mantissa), worked out the same with every compiler.
    auto step = static_cast<std::int64_t>(
        std::min<std::uint64_t>(RoundExtendedProduct(static_cast<std::uint64_t>(distance), multiplier),
                                static_cast<std::uint64_t>(distance)));  // never past the target
    // Take current 3, target 0, multiplier 0.2: 0.6 rounds to 1, giving 2. The next tick's 0.4
    // rounds to 0 and is raised to 1, giving 1.
    if (step < 1) step = 1;
    return static_cast<int>(current > target ? current - step : current + step);
}

void AnimateControl(HWND obj, int left, int top, int width, int height, double multiplier, const std::wstring& task) {
    SupersedeTask(task);
    multiplier = ClampMultiplier(multiplier);
    // With no timer running, nothing is under way, so the leftover nodes are freed before the new
    // request is queued.
    if (g.AnimTimerId == 0) InitQueue();
    AnimationRequest e;
    e.control = obj;
    e.left = left;
    e.top = top;
    e.width = width;
    e.height = height;
    e.multiplier = multiplier;
    e.task = task;
    PushRequest(e);
    ++g.QueuedCount;
    if (g.AnimTimerId == 0)
        g.AnimTimerId = static_cast<WORD>(SetTimer(g.owner, kAnimationTimerEvent, 1, AnimationTimerProc));
}

void CancelAnimations() {
    g.QueuedCount = 0;
    g.TakeNext = true;
    KillTimer(g.owner, kAnimationTimerEvent);
    g.AnimTimerId = 0;
}

void RescaleAnimations(HWND window, int oldDpi, int newDpi) {
    if (oldDpi <= 0 || newDpi <= 0 || oldDpi == newDpi) return;
    auto rescale = [&](AnimationRequest& e) {
        // Only requests for this window or its descendants are rescaled. Going from 96 to 144 DPI,
        // a width of 400 becomes MulDiv(400, 144, 96) = 600, and kKeep stays kKeep.
        if (e.control != window && !IsChild(window, e.control)) return;
        auto scale = [&](int& value) {
            if (value != kKeep) value = MulDiv(value, newDpi, oldDpi);
        };
        scale(e.width);
        scale(e.height);
        // A top-level window keeps its position on the screen, so only its size is scaled.
        if (e.control != window) {
            scale(e.left);
            scale(e.top);
        }
    };
    // The active request is rescaled only while it is under way (TakeNext clear).
    if (!g.TakeNext) rescale(g.active);
    for (AnimationRequest* e = g.head; e; e = e->next) rescale(*e);
}

bool AnimationBusy() { return g.AnimTimerId != 0; }

std::wstring AnimationTask() { return g.active.task; }

RECT ControlBounds(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    // A child's screen rectangle is mapped into its parent's client coordinates, which
    // SetWindowPos expects for a child.
    if (GetWindowLongW(control, GWL_STYLE) & WS_CHILD)
        MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

}  // namespace qs
