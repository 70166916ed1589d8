/*
 * Gathers redraw requests into frames for each thread. RedrawInNextFrame lists windows and
 * InNextFrame lists keyed work; Schedule either draws at once or sets one thread timer for the
 * rest of the interval. DrawFrame takes both lists, invalidates and then updates each live window,
 * and runs the work. The state lives in a thread-local Pacer, so each UI thread paces only its own
 * windows.
 */
#include "skin/frame_pacer.h"

#include <utility>
#include <vector>

namespace qs::skin {

namespace {

struct Pacer {
    std::vector<HWND> windows;
    std::vector<std::pair<const void*, std::function<void()>>> work;
    ULONGLONG lastFrame = 0;
    UINT_PTR timer = 0;
    unsigned long long frames = 0;
};

// Thread-local, so a timer set with no window reaches the same thread's message loop and sees that
// thread's lists.
thread_local Pacer g_pacer;

void DrawFrame() {
    Pacer& p = g_pacer;
    // A frame drawn directly by Schedule ends any pending timer, so the same requests are not
    // drawn twice.
    if (p.timer) {
        KillTimer(nullptr, p.timer);
        p.timer = 0;
    }
    p.lastFrame = GetTickCount64();
    // What this frame draws is taken first: a redraw asked for while drawing goes to the next.
    std::vector<HWND> windows;
    windows.swap(p.windows);
    std::vector<std::pair<const void*, std::function<void()>>> work;
    work.swap(p.work);
    // Only a frame that drew something is counted, although the time of the last frame is updated
    // either way.
    if (windows.empty() && work.empty()) return;
    ++p.frames;
    for (HWND w : windows)
        if (IsWindow(w)) InvalidateRect(w, nullptr, FALSE);
    for (HWND w : windows)
        if (IsWindow(w)) UpdateWindow(w);
    for (auto& item : work) item.second();
}

void CALLBACK OnFrameTimer(HWND, UINT, UINT_PTR, DWORD) { DrawFrame(); }

void Schedule() {
    Pacer& p = g_pacer;
    const ULONGLONG now = GetTickCount64();
    // Example: last frame at 1000 ms and now 1010 ms gives 10 < 33, so a timer is set for the
    // remaining 23 ms.
    if (now - p.lastFrame >= kFrameIntervalMs) {
        DrawFrame();
        return;
    }
    if (!p.timer) {
        p.timer = SetTimer(nullptr, 0, static_cast<UINT>(kFrameIntervalMs - (now - p.lastFrame)), OnFrameTimer);
        if (!p.timer) DrawFrame();  // no timer to be had: drawn now rather than never
    }
}

}  // namespace

void RedrawInNextFrame(HWND window) {
    Pacer& p = g_pacer;
    bool listed = false;
    // A window already listed is not added again; one frame paints it once however often it asked.
    for (HWND w : p.windows) listed = listed || w == window;
    if (!listed) p.windows.push_back(window);
    Schedule();
}

void InNextFrame(const void* key, std::function<void()> work) {
    Pacer& p = g_pacer;
    bool replaced = false;
    for (auto& item : p.work) {
        // Matching work is replaced in place and keeps its place in the order.
        if (item.first == key) {
            item.second = std::move(work);
            replaced = true;
        }
    }
    if (!replaced) p.work.emplace_back(key, std::move(work));
    Schedule();
}

unsigned long long FramesDrawn() { return g_pacer.frames; }

}  // namespace qs::skin
