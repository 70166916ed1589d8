#pragma once
// Skinned standard controls. Every control is its own child window whose window text is its
// caption. Mouse events that the forms care about reach the top-level window as
// WM_QS_CONTROL_EVENT (wParam: ControlEvent, lParam: the control); a form that answers a
// MouseDown with 1 has consumed it (the control then skips its own handling).
#include <windows.h>

#include <string>

namespace qs::skin {

constexpr UINT WM_QS_CONTROL_EVENT = WM_APP + 0x100;

enum class ControlEvent : WPARAM { MouseDown = 1, MouseUp, MouseMove, DoubleClick, FocusIn };

struct Box {
    int left, top, width, height;
};

HWND CreateButton(HWND parent, const wchar_t* caption, Box b, HFONT font);
// A flat button for the title bar.
HWND CreateTitleButton(HWND parent, const wchar_t* caption, Box b, HFONT font);
HWND CreateCheckBox(HWND parent, const wchar_t* caption, Box b, HFONT font, bool checked);
// A single-line label; centred horizontally and vertically.
HWND CreateLabel(HWND parent, const wchar_t* caption, Box b, HFONT font, COLORREF textColor);
HWND CreateReadOnlyEdit(HWND parent, Box b, HFONT font, COLORREF textColor);
HWND CreateProgressBar(HWND parent, Box b);
// A frame with a caption that holds other controls and passes their commands up to its form.
HWND CreateGroupBox(HWND parent, const wchar_t* caption, Box b, HFONT font, COLORREF textColor, bool captionRight);
// A plain, unskinned button (the off-screen focus sink).
HWND CreatePlainButton(HWND parent, const wchar_t* caption, Box b);

// Cursor shown over the control (IDC_HELP, IDC_ARROW ...); nullptr for the class default.
void SetControlCursor(HWND control, const wchar_t* cursorId);
// The tooltip text shown when the mouse rests on the control (CR LF for more lines).
void SetHint(HWND control, const std::wstring& hint);

// Handles WM_CTLCOLOR* and WM_DRAWITEM for skinned children; true when handled.
bool HandleParentMessage(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

// Paints a check box's square at the given DPI, its left edge at left, centred between top and
// bottom, with a tick when checked; returns the square.
RECT PaintCheckGlyph(HDC dc, int left, int top, int bottom, int dpi, COLORREF fill, COLORREF frame, bool checked,
                     COLORREF tick);

// Paints the standard hover/press look of a push button into dc.
void PaintButtonFace(HDC dc, const RECT& rc, const std::wstring& text, HFONT font, bool enabled, bool hot, bool pressed,
                     bool flat, int dpi = 96);

// True when the control has the keyboard focus and its window shows focus marks: the Windows
// convention hides them until the user works with the keyboard (UISF_HIDEFOCUS).
bool HasFocusMark(HWND control);

// Bounds of a child relative to its parent's client area.
RECT ChildRect(HWND control);

}  // namespace qs::skin
