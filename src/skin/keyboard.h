#pragma once
// The keyboard in the skinned forms. Tab and Shift+Tab (and the arrow keys on buttons and check
// boxes) move the focus through the form's controls in their order; Enter or Space presses the
// focused button and Space toggles the focused check box, exactly as a click would. The focus
// mark follows the Windows convention: hidden (UISF_HIDEFOCUS) until the user moves the focus
// with the keyboard.
#include <windows.h>

#include <vector>

namespace qs::skin {

// The controls that Tab visits in a form, in order: the tab stops among its children (and theirs,
// inside control parents) in z-order, where they are visible, enabled and inside the form's
// bounds (nothing that the mouse cannot reach).
std::vector<HWND> TabOrder(HWND form);

// Handles a keyboard message for the form that holds its window; true when it was consumed.
bool HandleFormKey(const MSG& msg);

// True while a key press runs a control's handlers (a handler that would park the focus after a
// mouse action leaves it where the keyboard put it).
bool PressedByKey();

// Hides the focus marks of the form and its controls until the keyboard is used.
void HideFocusMarks(HWND form);
// Whether the form (the one that holds the window) hides its focus marks now.
bool FocusMarksHidden(HWND window);
// A form's window procedure passes WM_CHANGEUISTATE and WM_UPDATEUISTATE here: the form keeps
// the state itself (Wine does not keep it) and repaints its controls when it changes.
void NoteUiState(HWND form, UINT msg, WPARAM wParam);
void ForgetUiState(HWND form);  // when the form goes

}  // namespace qs::skin
