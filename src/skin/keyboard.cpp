/*
 * Runs keyboard navigation for skinned forms from the message loop. HandleFormKey takes a
 * WM_KEYDOWN and finds its root form. Tab and the arrow keys step through the list from TabOrder,
 * and Enter or Space run Press, which sends BM_CLICK with the PressedByKey flag set. The
 * hidden-focus state is kept as a property on the form; NoteUiState updates it from the UI-state
 * messages, and FocusMarksHidden reads it.
 */
#include "skin/keyboard.h"

#include <algorithm>

namespace qs::skin {

namespace {

// One flag for the whole process, not per thread, saved and restored around each Press.
bool g_pressedByKey = false;
const wchar_t kHideFocusProp[] = L"QsHideFocus";

bool IsButtonClass(HWND hwnd) {
    // The buffer holds 15 characters; a longer class name is cut short and does not match
    // "Button".
    wchar_t cls[16] = {};
    GetClassNameW(hwnd, cls, 16);
    return lstrcmpiW(cls, L"Button") == 0;
}

bool IsCheckBox(HWND hwnd) {
    const LONG type = GetWindowLongW(hwnd, GWL_STYLE) & BS_TYPEMASK;
    // Radio buttons count here too, so Enter passes them on unpressed just like check boxes.
    return IsButtonClass(hwnd) && (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
                                   type == BS_AUTO3STATE || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON);
}

// Enabled itself and every parent up to the form.
bool EnabledUpTo(HWND hwnd, HWND form) {
    // Walks up the parent chain to the form, then checks the form itself; a window outside the
    // form's chain ends at null and tests only the form.
    for (HWND w = hwnd; w && w != form; w = GetParent(w))
        if (!IsWindowEnabled(w)) return false;
    return IsWindowEnabled(form) != FALSE;
}

// Only children without WS_TABSTOP that are control parents are searched further. A tab stop's own
// children are never collected. A child counts when the centre of its screen rectangle lies inside
// the form's rectangle.
void Collect(HWND parent, HWND form, const RECT& area, std::vector<HWND>& out) {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child)) continue;
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        if (style & WS_TABSTOP) {
            RECT r;
            GetWindowRect(child, &r);
            const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            if (PtInRect(&area, centre) && EnabledUpTo(child, form)) out.push_back(child);
        } else if (GetWindowLongW(child, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) {
            Collect(child, form, area, out);
        }
    }
}

void ShowFocusMarks(HWND form) {
    SendMessageW(form, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

// Runs a click of the control as the mouse would make it, with PressedByKey true meanwhile.
void Press(HWND control) {
    // The previous value is restored, not cleared, so a click that presses another control by key
    // leaves the outer flag intact.
    const bool before = g_pressedByKey;
    g_pressedByKey = true;
    SendMessageW(control, BM_CLICK, 0, 0);
    g_pressedByKey = before;
}

}  // namespace

std::vector<HWND> TabOrder(HWND form) {
    std::vector<HWND> order;
    RECT area;
    // Screen coordinates, the same system GetWindowRect gives the children in Collect.
    GetWindowRect(form, &area);
    Collect(form, form, area, order);
    return order;
}

bool PressedByKey() { return g_pressedByKey; }

bool FocusMarksHidden(HWND window) {
    HWND form = window ? GetAncestor(window, GA_ROOT) : nullptr;
    return form && GetPropW(form, kHideFocusProp) != nullptr;
}

void ForgetUiState(HWND form) { RemovePropW(form, kHideFocusProp); }

// Only changes that touch UISF_HIDEFOCUS matter. UIS_SET hides and UIS_CLEAR shows. Any other
// action, such as UIS_INITIALIZE, keeps the current state, so the repaint below is skipped.
void NoteUiState(HWND form, UINT msg, WPARAM wParam) {
    if (msg != WM_CHANGEUISTATE && msg != WM_UPDATEUISTATE) return;
    if (!(HIWORD(wParam) & UISF_HIDEFOCUS)) return;
    const bool hidden = FocusMarksHidden(form);
    bool hide = hidden;
    if (LOWORD(wParam) == UIS_SET) hide = true;
    else if (LOWORD(wParam) == UIS_CLEAR) hide = false;
    if (hide == hidden) return;
    if (hide)
        SetPropW(form, kHideFocusProp, reinterpret_cast<HANDLE>(1));
    else
        RemovePropW(form, kHideFocusProp);
    // Every child repaints so each control redraws its focus mark for the new state.
    RedrawWindow(form, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void HideFocusMarks(HWND form) {
    SendMessageW(form, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
}

bool HandleFormKey(const MSG& msg) {
    if (msg.message != WM_KEYDOWN || !msg.hwnd) return false;
    HWND form = GetAncestor(msg.hwnd, GA_ROOT);
    // Only forms marked as control parents get this navigation; other windows see their keys
    // unchanged.
    if (!form || !(GetWindowLongW(form, GWL_EXSTYLE) & WS_EX_CONTROLPARENT)) return false;
    // Ctrl and Alt combinations are left to the window and to accelerators.
    if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
    HWND focus = GetFocus();
    // Bit 30 of lParam is the previous key state, set on auto-repeat.
    const bool repeat = (msg.lParam & (1 << 30)) != 0;
    // Wraps around. With order [A, B, C], forward from C goes to A and backwards from A goes to C.
    // A focus outside the list goes to the first control, or to the last when going backwards.
    const auto step = [&](bool backwards) {
        ShowFocusMarks(form);
        const std::vector<HWND> order = TabOrder(form);
        if (order.empty()) return;
        auto at = std::find(order.begin(), order.end(), focus);
        HWND next;
        if (at == order.end())
            next = backwards ? order.back() : order.front();
        else if (backwards)
            next = at == order.begin() ? order.back() : *(at - 1);
        else
            next = at + 1 == order.end() ? order.front() : *(at + 1);
        SetFocus(next);
    };
    switch (msg.wParam) {
        case VK_TAB:
            step(GetKeyState(VK_SHIFT) < 0);
            return true;
        case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
            // Lists and edits keep their arrows; between buttons the arrows move as Tab does.
            if (!focus || !IsButtonClass(focus)) {
                // The marks are shown even though the key goes on to the list or edit, since the
                // user is now working with the keyboard.
                ShowFocusMarks(form);
                return false;
            }
            step(msg.wParam == VK_LEFT || msg.wParam == VK_UP);
            return true;
        case VK_RETURN:
            // Enter on a check box is passed on unhandled, so only Space toggles it.
            if (!focus || !IsButtonClass(focus) || IsCheckBox(focus)) return false;
            // A repeated Enter is consumed but presses nothing, so holding the key gives one
            // click.
            if (!repeat && EnabledUpTo(focus, form)) Press(focus);
            return true;
        case VK_SPACE:
            if (!focus || !IsButtonClass(focus)) return false;
            if (!repeat && EnabledUpTo(focus, form)) Press(focus);
            return true;
        default:
            return false;
    }
}

}  // namespace qs::skin
