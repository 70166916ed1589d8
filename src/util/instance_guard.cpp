#include "util/instance_guard.h"

namespace qs {

void BringInstanceToFront(HWND window) {
    HWND owner = reinterpret_cast<HWND>(GetWindowLongPtrW(window, GWLP_HWNDPARENT));
    if (owner) {
        DWORD_PTR result = 0;
        // A copy that does not answer must not hang this one.
        SendMessageTimeoutW(owner, WM_SHOWWINDOW, SC_RESTORE, 0, SMTO_ABORTIFHUNG, 5000, &result);
        ShowWindow(owner, SW_SHOWNORMAL);
    }
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
}

bool ActivateRunningInstance(const wchar_t* className) {
    HWND other = FindWindowW(className, nullptr);
    if (!other) return false;
    BringInstanceToFront(other);
    ExitProcess(0);
}

}  // namespace qs
