#include "ui/animation.h"

#include <cfenv>
#include <cmath>
#include <cstdlib>

#include "util/window_base.h"

namespace qs {

namespace {

struct AnimationState {
    HWND owner = nullptr;
    TPElem head = nullptr;
    TPElem tail = nullptr;
    int QueuedCount = 0;
    bool TakeNext = true;
    WORD AnimTimerId = 0;
    TElem CurrentElem;
    bool MoveWidth = false, MoveHeight = false, MoveLeft = false, MoveTop = false;
    bool refusing = false;   // the control did not take the bounds it was last given
    DWORD refusedSince = 0;  // tick count of the first of those refusals
};

AnimationState g;

void InitQueue() {
    while (g.head) {
        TPElem next = g.head->PNext;
        delete g.head;
        g.head = next;
    }
    g.tail = nullptr;
}

void PushElem(const TElem& e) {
    auto* elem = new TElem(e);
    elem->PNext = nullptr;
    if (g.tail)
        g.tail->PNext = elem;
    else
        g.head = elem;
    g.tail = elem;
}

void PopElem() {
    TPElem head = g.head;
    g.CurrentElem = *head;
    g.CurrentElem.PNext = nullptr;
    g.head = head->PNext;
    if (!g.head) g.tail = nullptr;
    delete head;
}

void SupersedeTask(const std::wstring& task) {
    const std::wstring& current = g.CurrentElem.DataTVCurrentTask;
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
        PopElem();
        --g.QueuedCount;
        g.refusing = false;
        const TElem& e = g.CurrentElem;
        RECT r = IsWindow(e.DataTVObj) ? ControlBounds(e.DataTVObj) : RECT{};
        g.MoveWidth = e.DataTVWidth != kKeep && e.DataTVWidth != r.right - r.left;
        g.MoveHeight = e.DataTVHeight != kKeep && e.DataTVHeight != r.bottom - r.top;
        g.MoveLeft = e.DataTVLeft != kKeep && e.DataTVLeft != r.left;
        g.MoveTop = e.DataTVTop != kKeep && e.DataTVTop != r.top;
    }
    const TElem& e = g.CurrentElem;
    bool arrived = true;
    if (IsWindow(e.DataTVObj)) {
        RECT r = ControlBounds(e.DataTVObj);
        int left = r.left, top = r.top, width = r.right - r.left, height = r.bottom - r.top;
        if (g.MoveWidth && width != e.DataTVWidth) width = AnimationStep(width, e.DataTVWidth, e.DataTVMultiplier);
        if (g.MoveHeight && height != e.DataTVHeight)
            height = AnimationStep(height, e.DataTVHeight, e.DataTVMultiplier);
        if (g.MoveLeft && left != e.DataTVLeft) left = AnimationStep(left, e.DataTVLeft, e.DataTVMultiplier);
        if (g.MoveTop && top != e.DataTVTop) top = AnimationStep(top, e.DataTVTop, e.DataTVMultiplier);
        RECT wanted{left, top, left + width, top + height};
        if (!EqualRect(&wanted, &r)) SetBoundsOf(e.DataTVObj, wanted);
        r = ControlBounds(e.DataTVObj);
        // A control that does not take the bounds it is given does not hold the queue forever.
        if (EqualRect(&wanted, &r)) {
            g.refusing = false;
        } else if (!g.refusing) {
            g.refusing = true;
            g.refusedSince = GetTickCount();
        }
        arrived = (!g.MoveWidth || r.right - r.left == e.DataTVWidth) &&
                  (!g.MoveHeight || r.bottom - r.top == e.DataTVHeight) && (!g.MoveLeft || r.left == e.DataTVLeft) &&
                  (!g.MoveTop || r.top == e.DataTVTop);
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

double ClampMultiplier(double multiplier) {
    if (multiplier > 1.0) multiplier = 1.0;
    if (multiplier < 0.001) multiplier = 0.001;
    return multiplier;
}

int AnimationStep(int current, int target, double multiplier) {
    long double distance = std::abs(static_cast<long double>(current) - target);
    long double product = distance * static_cast<long double>(multiplier);
    int step = static_cast<int>(std::nearbyintl(product));  // rounding mode: to nearest, halves to even
    if (step < 1) step = 1;
    return current > target ? current - step : current + step;
}

void AnimateControl(HWND obj, int left, int top, int width, int height, double multiplier, const std::wstring& task) {
    SupersedeTask(task);
    multiplier = ClampMultiplier(multiplier);
    if (g.AnimTimerId == 0) InitQueue();
    TElem e;
    e.DataTVObj = obj;
    e.DataTVLeft = left;
    e.DataTVTop = top;
    e.DataTVWidth = width;
    e.DataTVHeight = height;
    e.DataTVMultiplier = multiplier;
    e.DataTVCurrentTask = task;
    PushElem(e);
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

bool AnimationBusy() { return g.AnimTimerId != 0; }

std::wstring AnimationTask() { return g.CurrentElem.DataTVCurrentTask; }

RECT ControlBounds(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    if (GetWindowLongW(control, GWL_STYLE) & WS_CHILD)
        MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

}  // namespace qs
