/*
 * Walks every top-level window in Z order, from the top of the foreground window's list, and
 * returns the first whose title contains the wanted text.
 */
#include "util/window_search.h"

#include "util/strings.h"

namespace qs {

HWND FindWindowByTitle(const std::wstring& part) {
    HWND foreground = GetForegroundWindow();
    if (!foreground || part.empty()) return nullptr;
    const std::wstring wanted = AsciiLowerCase(part);
    for (HWND w = GetWindow(foreground, GW_HWNDFIRST); w; w = GetWindow(w, GW_HWNDNEXT)) {
        // Titles are read into 255 units, so text beyond the 254th is never matched.
        wchar_t title[255] = {};
        GetWindowTextW(w, title, 255);
        if (AsciiLowerCase(title).find(wanted) != std::wstring::npos) return w;
    }
    return nullptr;
}

}  // namespace qs
