#pragma once
// Work that must not hold the window: it runs on a thread of its own while the calling thread
// keeps handling its window messages, and it is told to stop when the program is ending.
#include <atomic>
#include <functional>

namespace qs::sync {

// Runs work on a new thread and handles the calling thread's messages until it returns; true
// then. When a WM_QUIT is seen or abandon() turns true, the work's cancel flag is set and it is
// waited for only briefly; false then (the work may still end later, on a thread that owns
// whatever work captured).
bool RunBesideMessages(std::function<void(const std::atomic<bool>& cancel)> work, const std::function<bool()>& abandon);

}  // namespace qs::sync
