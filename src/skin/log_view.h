#pragma once
// A read-only view of many text lines in the dark skin (the status log). It paints only the
// lines in sight, so that its cost per appended line stays the same however long the text
// grows, and draws its own dark scroll bars.
//
// The lines live in a line store that the view's owner keeps on the view's thread; the owner tells
// the view when it appended lines at the end or changed them otherwise. Appends are gathered and
// painted at most about 30 times a second, never more than about 100 ms late. A view that shows
// the end keeps showing it as lines arrive; a view scrolled up stays where it is.
//
// The window text is every line joined by CR LF (WM_GETTEXT, WM_GETTEXTLENGTH).
// Mouse: a press on the text reaches the form as WM_QS_CONTROL_EVENT MouseDown (the form moves
// the window with it) and a double-click as DoubleClick; a press with Shift held selects text
// instead (as terminal emulators do when the mouse belongs to something else); the scroll bars
// and the wheel scroll. Keyboard: arrows, Page Up/Down and Home/End scroll, with Shift they
// extend the selection; Ctrl+A selects everything, Ctrl+C (and Ctrl+Insert, WM_COPY) copies it.
#include <windows.h>

#include <string>
#include <vector>

#include "skin/controls.h"
#include "skin/line_store.h"
#include "skin/text_lines.h"

namespace qs::skin {

// The view's window class.
constexpr const wchar_t* kLogViewClass = L"QsLogView";

HWND CreateLogView(HWND parent, Box b, HFONT font, COLORREF textColor);
// The lines the view shows (nullptr: none). The store must outlive the view or be replaced.
void SetLogViewLines(HWND view, const LineStore* lines);
// The owner added lines at the end of the store.
void LogViewLinesAppended(HWND view);
// The owner removed or replaced lines.
void LogViewLinesChanged(HWND view);

// What the view shows now; for tests and tools.
struct LogViewState {
    int firstVisibleLine = 0;  // the top line in sight
    int visibleLines = 0;      // whole lines that fit
    int lineCount = 0;
    int horizontalPos = 0;     // pixels scrolled to the right
    TextPos selectionAnchor, selectionCaret;
    bool paintPending = false;  // lines have arrived that are not painted yet
};
LogViewState GetLogViewState(HWND view);
// Scrolls so that `line` is the top line in sight (within the range).
void ScrollLogViewTo(HWND view, int line);
// Selects from one position to the other (both kept in range).
void SelectLogViewText(HWND view, TextPos anchor, TextPos caret);

}  // namespace qs::skin
