#pragma once
// A lock that one copy of the program holds from its first step to its end: of copies started at
// the same moment only one gets past the single-instance guard, before either has a window.
#include <windows.h>

#include "util/handles.h"

namespace qs {

class InstanceLock {
public:
    // Opens (or creates) the named lock; it is not held yet.
    explicit InstanceLock(const wchar_t* name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Waits up to waitMs for the lock; true when this copy holds it (also when its last holder
    // ended without letting it go, and when the lock could not be made at all).
    bool Hold(DWORD waitMs);
    // Lets the lock go (another copy may then take it); Hold takes it again.
    void Release();

private:
    KernelHandle mutex_;
    bool held_ = false;
};

}  // namespace qs
