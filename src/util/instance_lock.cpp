/*
 * InstanceLock wraps a named Win32 mutex: the constructor opens it unowned, Hold waits for
 * ownership, and Release or the destructor gives it back only while held.
 */
#include "util/instance_lock.h"

namespace qs {

InstanceLock::InstanceLock(const wchar_t* name) : mutex_(CreateMutexW(nullptr, FALSE, name)) {}

InstanceLock::~InstanceLock() { Release(); }

void InstanceLock::Release() {
    if (held_ && mutex_) ReleaseMutex(mutex_.get());
    held_ = false;
}

bool InstanceLock::Hold(DWORD waitMs) {
    if (held_ || !mutex_) return held_ = true;
    const DWORD result = WaitForSingleObject(mutex_.get(), waitMs);
    held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    return held_;
}

}  // namespace qs
