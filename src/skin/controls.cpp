/*
 * Creates the program's skinned child controls and paints them in its own colours. Each control
 * made here carries a heap-allocated ControlState, attached as a window property, that the
 * subclass procedure reads on every message and deletes at WM_NCDESTROY; group boxes use their own
 * registered class instead of a subclass. Check boxes, progress bars and group boxes paint
 * themselves through an off-screen buffer, while owner-drawn buttons and the colours of labels and
 * edits are handled when a parent passes WM_DRAWITEM and WM_CTLCOLOR* to HandleParentMessage.
 * Mouse, focus and double-click events are reported to the root window as WM_QS_CONTROL_EVENT.
 */
#include "skin/controls.h"

#include <commctrl.h>
#include <windowsx.h>

#include "skin/dpi.h"
#include "skin/frame_pacer.h"
#include "skin/keyboard.h"
#include "skin/paint.h"
#include "skin/theme.h"
#include "util/errors.h"
#include "util/handles.h"
#include "util/window_base.h"

namespace qs::skin {

namespace {

const wchar_t kStateProp[] = L"QsSkinState";
const wchar_t kTooltipProp[] = L"QsSkinTooltip";
const wchar_t kGroupClass[] = L"QsGroupBox";
// Identifies this module's subclass, so that RemoveWindowSubclass at WM_NCDESTROY takes off
// exactly the one SetWindowSubclass added.
constexpr UINT_PTR kSubclassId = 0x5153;

enum class Kind { Button, CheckBox, Label, Edit, Progress, Group };

// Per-control skin state: text is the colour for captions and label text, and cursor, when set,
// replaces the class cursor over the client area.
struct ControlState {
    Kind kind;
    COLORREF text = color::Text;
    HCURSOR cursor = nullptr;
    bool hot = false;
    bool captionRight = false;
    bool flat = false;  // title-bar items and the close box
    // Starting at -1 means the first position change always differs from any computed width and
    // gets drawn.
    int paintedFill = -1;  // a progress bar's filled width when it was last painted
};

ControlState* StateOf(HWND hwnd) { return static_cast<ControlState*>(GetPropW(hwnd, kStateProp)); }

// The root window's answer is returned: for MouseDown, a nonzero answer tells the subclass to
// swallow the press.
LRESULT NotifyRoot(HWND control, ControlEvent event) {
    return SendMessageW(GetAncestor(control, GA_ROOT), WM_QS_CONTROL_EVENT, static_cast<WPARAM>(event),
                        reinterpret_cast<LPARAM>(control));
}

// Only the first move of a hover asks for WM_MOUSELEAVE and repaints; later moves return at once,
// and the leave message clears hot so the next entry asks again.
void TrackHover(HWND hwnd, ControlState* s) {
    if (s->hot) return;
    s->hot = true;
    TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, hwnd, 0};
    TrackMouseEvent(&tme);
    InvalidateRect(hwnd, nullptr, FALSE);
}

void PaintCheckBox(HWND hwnd, HDC dc, const RECT& rc) {
    bool enabled = IsWindowEnabled(hwnd);
    bool checked = SendMessageW(hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
    ControlState* s = StateOf(hwnd);
    FillRect(dc, &rc, Brush(color::Panel));
    const int dpi = DpiOf(hwnd);
    const RECT b = PaintCheckGlyph(dc, rc.left, rc.top, rc.bottom, dpi,
                                   s && s->hot && enabled ? color::ButtonHot : color::ButtonFace,
                                   enabled ? color::Accent : color::Border, checked,
                                   enabled ? color::Accent : color::DisabledText);
    RECT t{b.right + Scale(4, dpi), rc.top, rc.right, rc.bottom};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, enabled ? color::Text : color::DisabledText);
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
    std::wstring text = WindowText(hwnd);
    DrawTextW(dc, text.c_str(), -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    SelectObject(dc, oldFont);
    if (HasFocusMark(hwnd)) {
        RECT mark{t.left - Scale(2, dpi), rc.top, rc.right, rc.bottom};
        SetTextColor(dc, color::Text);
        DrawFocusRect(dc, &mark);
    }
}

}  // namespace

// The box is centred vertically between top and bottom and returned: with top 0, bottom 21 and a
// 13-pixel box it spans 4 to 17. A check is a two-segment tick drawn inside it.
RECT PaintCheckGlyph(HDC dc, int left, int top, int bottom, int dpi, COLORREF fill, COLORREF frame, bool checked,
                     COLORREF tick) {
    const int box = Scale(13, dpi);
    const RECT b{left, (top + bottom - box) / 2, left + box, (top + bottom - box) / 2 + box};
    FillRect(dc, &b, Brush(fill));
    FrameRect(dc, &b, Brush(frame));
    if (checked) {
        PenHandle pen(CreatePen(PS_SOLID, Scale(2, dpi), tick));
        HGDIOBJ old = SelectObject(dc, pen.get());
        MoveToEx(dc, b.left + Scale(3, dpi), b.top + Scale(6, dpi), nullptr);
        LineTo(dc, b.left + Scale(5, dpi), b.top + Scale(9, dpi));
        LineTo(dc, b.left + Scale(10, dpi), b.top + Scale(3, dpi));
        SelectObject(dc, old);
    }
    return b;
}

bool HasFocusMark(HWND control) {
    return GetFocus() == control && !FocusMarksHidden(control);
}

namespace {

// The filled width of a progress bar whose client area is rc.
int ProgressFill(HWND hwnd, const RECT& rc) {
    PBRANGE range{};
    SendMessageW(hwnd, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    // The arithmetic is done in long long so that (pos - low) * width cannot overflow for wide
    // 32-bit ranges. The inner width leaves one frame pixel on each side: range 0 to 100, position
    // 50 and client width 202 give 50 * 200 / 100 = 100. An empty or inverted range, or a position
    // below the low end, gives 0.
    long long pos = static_cast<long long>(SendMessageW(hwnd, PBM_GETPOS, 0, 0));
    long long span = static_cast<long long>(range.iHigh) - range.iLow;
    if (span <= 0) return 0;
    long long inner = rc.right - rc.left - 2;
    long long done = (pos - range.iLow) * inner / span;
    return done <= 0 ? 0 : static_cast<int>(done);
}

bool IsProgressChange(UINT msg) {
    return msg == PBM_SETPOS || msg == PBM_DELTAPOS || msg == PBM_STEPIT || msg == PBM_SETRANGE || msg == PBM_SETRANGE32;
}

void PaintProgress(HWND hwnd, HDC dc, const RECT& rc) {
    FillRect(dc, &rc, Brush(color::Panel));
    FrameRect(dc, &rc, Brush(color::Border));
    const int done = ProgressFill(hwnd, rc);
    // The width painted is remembered, so that a later position change can tell whether a repaint
    // would show anything.
    if (ControlState* s = StateOf(hwnd)) s->paintedFill = done;
    if (done <= 0) return;
    RECT f{rc.left + 1, rc.top + 1, rc.left + 1 + static_cast<int>(done), rc.bottom - 1};
    FillRect(dc, &f, Brush(color::Accent));
}

void PaintGroup(HWND hwnd, HDC dc, const RECT& rc) {
    ControlState* s = StateOf(hwnd);
    FillRect(dc, &rc, Brush(color::Window));
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
    std::wstring text = WindowText(hwnd);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    const int dpi = DpiOf(hwnd);
    // The frame's top edge runs through the middle of the caption; with no caption it sits a small
    // scaled inset down.
    int captionMid = text.empty() ? Scale(2, dpi) : size.cy / 2;
    RECT frame{rc.left, rc.top + captionMid, rc.right, rc.bottom};
    FillRect(dc, &frame, Brush(color::Panel));
    FrameRect(dc, &frame, Brush(color::Border));
    if (!text.empty()) {
        const int inset = Scale(10, dpi), pad = Scale(4, dpi);
        int x = s && s->captionRight ? rc.right - inset - size.cx : rc.left + inset;
        RECT cap{x - pad, rc.top, x + size.cx + pad, rc.top + size.cy};
        // The caption's padded background is filled with the window colour, breaking the frame
        // line behind the text.
        FillRect(dc, &cap, Brush(color::Window));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, IsWindowEnabled(hwnd) ? (s ? s->text : color::Text) : color::DisabledText);
        TextOutW(dc, x, rc.top, text.c_str(), static_cast<int>(text.size()));
    }
    SelectObject(dc, oldFont);
}

using PaintFn = void (*)(HWND, HDC, const RECT&);

// All painting goes to a buffer covering the whole client area; the inner scope ends the buffer
// before EndPaint releases the paint DC.
void PaintBuffered(HWND hwnd, PaintFn fn) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    {
        BufferedDc buffer(dc, rc);
        fn(hwnd, buffer.Dc(), rc);
    }
    EndPaint(hwnd, &ps);
}

// Messages after which a standard button may have drawn itself: repaint with the skin.
bool ButtonRedrawMessage(UINT msg) {
    switch (msg) {
        case BM_SETCHECK: case BM_SETSTATE: case BM_CLICK: case WM_ENABLE: case WM_SETTEXT: case WM_SETFOCUS:
        case WM_KILLFOCUS: case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK: case WM_KEYDOWN:
        case WM_KEYUP: case WM_CAPTURECHANGED: case WM_UPDATEUISTATE:
            return true;
        default:
            return false;
    }
}

LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    ControlState* s = StateOf(hwnd);
    // Messages that reach a window whose state is already gone fall straight through.
    if (!s) return DefSubclassProc(hwnd, msg, wParam, lParam);
    switch (msg) {
        // The property and the subclass are taken off before the state is freed, so no later
        // message can read it.
        case WM_NCDESTROY:
            RemovePropW(hwnd, kStateProp);
            RemoveWindowSubclass(hwnd, SubclassProc, kSubclassId);
            delete s;
            return DefSubclassProc(hwnd, msg, wParam, lParam);
        case WM_SETCURSOR:
            // This applies only over the client area; the frame and other hit-test codes keep the
            // default cursor.
            if (s->cursor && LOWORD(lParam) == HTCLIENT) {
                SetCursor(s->cursor);
                return TRUE;
            }
            break;
        case WM_MOUSEMOVE:
            TrackHover(hwnd, s);
            NotifyRoot(hwnd, ControlEvent::MouseMove);
            break;
        case WM_MOUSELEAVE:
            s->hot = false;
            InvalidateRect(hwnd, nullptr, FALSE);
            break;
        case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN:
            // Buttons and check boxes always get their default press handling; for other kinds the
            // root may take the press by answering nonzero.
            if (s->kind != Kind::Button && s->kind != Kind::CheckBox && NotifyRoot(hwnd, ControlEvent::MouseDown))
                return 0;
            break;
        case WM_LBUTTONDBLCLK:
            // An edit's double-click is replaced by a DoubleClick event, so the default word
            // selection does not happen.
            if (s->kind == Kind::Edit) {
                NotifyRoot(hwnd, ControlEvent::DoubleClick);
                return 0;
            }
            break;
        case WM_SETFOCUS:
            if (s->kind == Kind::Edit) {
                LRESULT r = DefSubclassProc(hwnd, msg, wParam, lParam);
                NotifyRoot(hwnd, ControlEvent::FocusIn);
                return r;
            }
            break;
        case WM_LBUTTONUP: case WM_RBUTTONUP: case WM_MBUTTONUP: {
            // The default handling runs first and can end in a click command whose handler
            // destroys the control, hence the IsWindow test before notifying.
            LRESULT r = DefSubclassProc(hwnd, msg, wParam, lParam);
            if (s->kind == Kind::Button || s->kind == Kind::CheckBox) InvalidateRect(hwnd, nullptr, FALSE);
            if (IsWindow(hwnd)) NotifyRoot(hwnd, ControlEvent::MouseUp);
            return r;
        }
        case WM_UPDATEUISTATE:
            if (s->kind == Kind::Button) {
                // The focus mark appears or goes with the window's keyboard cues.
                LRESULT r = DefSubclassProc(hwnd, msg, wParam, lParam);
                InvalidateRect(hwnd, nullptr, FALSE);
                return r;
            }
            break;
        case WM_ERASEBKGND:
            // These kinds paint every pixel of their client area themselves, so skipping the erase
            // avoids a flash of the class background.
            if (s->kind == Kind::Button || s->kind == Kind::CheckBox || s->kind == Kind::Progress) return 1;
            break;
        case WM_PAINT:
            // Buttons are owner-drawn and painted through the parent's WM_DRAWITEM; labels and
            // edits keep their default painting with the WM_CTLCOLOR colours.
            if (s->kind == Kind::CheckBox) {
                PaintBuffered(hwnd, PaintCheckBox);
                return 0;
            }
            if (s->kind == Kind::Progress) {
                PaintBuffered(hwnd, PaintProgress);
                return 0;
            }
            break;
        default:
            break;
    }
    if (s->kind == Kind::Progress && IsProgressChange(msg)) {
        // A new position is drawn with the window's next frame, and only when the filled width
        // changed: workers report many times a second, most of them a few pixels or none.
        const bool waiting = GetUpdateRect(hwnd, nullptr, FALSE) != FALSE;
        LRESULT r = DefSubclassProc(hwnd, msg, wParam, lParam);
        if (!waiting) {
            ValidateRect(hwnd, nullptr);
            RECT rc;
            GetClientRect(hwnd, &rc);
            if (ProgressFill(hwnd, rc) != s->paintedFill) RedrawInNextFrame(hwnd);
        }
        return r;
    }
    if (s->kind == Kind::CheckBox && ButtonRedrawMessage(msg)) {
        // The standard button procedure may paint its own look during these messages; repainting
        // at once with RDW_UPDATENOW draws the skin over it before returning.
        LRESULT r = DefSubclassProc(hwnd, msg, wParam, lParam);
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return r;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

// Creates a child window, raising an error if that fails, sets its font without redrawing and
// attaches a fresh state with the given text colour. Group boxes get no subclass: GroupProc
// handles their messages and deletes their state.
HWND Make(Kind kind, DWORD exStyle, const wchar_t* cls, const wchar_t* text, DWORD style, HWND parent, Box b,
          HFONT font, COLORREF textColor = color::Text) {
    HWND hwnd = CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_CLIPSIBLINGS | style, b.left, b.top, b.width, b.height, parent, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) RaiseLastOsError(L"Cannot create control.");
    if (font) SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    auto* state = new ControlState{kind};
    state->text = textColor;
    SetPropW(hwnd, kStateProp, state);
    if (kind != Kind::Group) SetWindowSubclass(hwnd, SubclassProc, kSubclassId, 0);
    return hwnd;
}

LRESULT CALLBACK GroupProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // Children of a group send their colour and owner-draw messages to the group, so it answers
    // them as any skinned parent would.
    if (HandleParentMessage(hwnd, msg, wParam, lParam, result)) return result;
    switch (msg) {
        case WM_NCDESTROY:
            delete StateOf(hwnd);
            RemovePropW(hwnd, kStateProp);
            break;
        case WM_SETFONT:
            // DefWindowProc keeps no font, so the one set is kept in a property for WM_GETFONT and
            // PaintGroup.
            SetPropW(hwnd, L"QsFont", reinterpret_cast<HANDLE>(wParam));
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(GetPropW(hwnd, L"QsFont"));
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            PaintBuffered(hwnd, PaintGroup);
            return 0;
        case WM_SETTEXT: case WM_ENABLE: {
            LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
            InvalidateRect(hwnd, nullptr, FALSE);
            return r;
        }
        case WM_COMMAND: case WM_NOTIFY:
            // Commands and notifications from the group's children are passed on to the root
            // window, as if the children sat on it directly.
            return SendMessageW(GetAncestor(hwnd, GA_ROOT), msg, wParam, lParam);
        case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN:
            NotifyRoot(hwnd, ControlEvent::MouseDown);
            return 0;
        case WM_MOUSEMOVE:
            NotifyRoot(hwnd, ControlEvent::MouseMove);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void EnsureCommonControls() {
    // This runs once per process, since a static's initialisation happens once; the group class is
    // registered with CS_DBLCLKS so that it receives double-clicks.
    static const bool done = [] {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES |
                                                  ICC_WIN95_CLASSES};
        InitCommonControlsEx(&icc);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = GroupProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kGroupClass;
        RegisterClassExW(&wc);
        return true;
    }();
    (void)done;
}

}  // namespace

HWND CreateButton(HWND parent, const wchar_t* caption, Box b, HFONT font) {
    EnsureCommonControls();
    return Make(Kind::Button, 0, WC_BUTTONW, caption, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, parent, b, font);
}

HWND CreateTitleButton(HWND parent, const wchar_t* caption, Box b, HFONT font) {
    HWND h = CreateButton(parent, caption, b, font);
    StateOf(h)->flat = true;
    return h;
}

HWND CreateCheckBox(HWND parent, const wchar_t* caption, Box b, HFONT font, bool checked) {
    EnsureCommonControls();
    HWND h = Make(Kind::CheckBox, 0, WC_BUTTONW, caption, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX | BS_MULTILINE,
                  parent, b, font);
    SendMessageW(h, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    return h;
}

HWND CreateLabel(HWND parent, const wchar_t* caption, Box b, HFONT font, COLORREF textColor) {
    EnsureCommonControls();
    // SS_NOTIFY lets the label take mouse input, so the subclass sees its moves and presses.
    return Make(Kind::Label, 0, WC_STATICW, caption, WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE | SS_NOTIFY, parent, b,
                font, textColor);
}

HWND CreateReadOnlyEdit(HWND parent, Box b, HFONT font, COLORREF textColor) {
    EnsureCommonControls();
    return Make(Kind::Edit, 0, WC_EDITW, L"", WS_VISIBLE | WS_BORDER | ES_READONLY | ES_AUTOHSCROLL, parent, b, font,
                textColor);
}

HWND CreateProgressBar(HWND parent, Box b) {
    EnsureCommonControls();
    return Make(Kind::Progress, 0, PROGRESS_CLASSW, L"", 0, parent, b, nullptr);
}

HWND CreateGroupBox(HWND parent, const wchar_t* caption, Box b, HFONT font, COLORREF textColor, bool captionRight) {
    EnsureCommonControls();
    HWND h = Make(Kind::Group, WS_EX_CONTROLPARENT, kGroupClass, caption, WS_VISIBLE | WS_CLIPSIBLINGS, parent, b,
                  font, textColor);
    StateOf(h)->captionRight = captionRight;
    return h;
}

// A standard push button with no skin state: SetControlCursor ignores it and WM_DRAWITEM is not
// answered for it.
HWND CreatePlainButton(HWND parent, const wchar_t* caption, Box b) {
    EnsureCommonControls();
    HWND h = CreateWindowExW(0, WC_BUTTONW, caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, b.left, b.top,
                             b.width, b.height, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!h) RaiseLastOsError(L"Cannot create control.");
    return h;
}

void SetControlCursor(HWND control, const wchar_t* cursorId) {
    if (ControlState* s = StateOf(control)) s->cursor = cursorId ? LoadCursorW(nullptr, cursorId) : nullptr;
}

void SetHint(HWND control, const std::wstring& hint) {
    // One tooltip window serves every control under a root window; it is made on first use and
    // kept in a property of the root. If it cannot be made, the hint is dropped.
    HWND root = GetAncestor(control, GA_ROOT);
    HWND tip = static_cast<HWND>(GetPropW(root, kTooltipProp));
    if (!tip) {
        tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, root, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
        if (!tip) return;
        SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, Scale(400, DpiOf(root)));
        SetPropW(root, kTooltipProp, tip);
    }
    TTTOOLINFOW ti{};
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    // TTF_IDISHWND with uId set to the control makes the whole control the tool; TTF_SUBCLASS lets
    // the tooltip watch the control's mouse messages itself.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = GetParent(control);
    ti.uId = reinterpret_cast<UINT_PTR>(control);
    ti.lpszText = const_cast<wchar_t*>(hint.c_str());
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

bool HandleParentMessage(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (msg) {
        // Edits get the field background and every other control the panel colour; disabled
        // controls take the disabled text colour whatever their own. The returned brush paints the
        // rest of the control's background.
        case WM_CTLCOLORSTATIC: case WM_CTLCOLOREDIT: case WM_CTLCOLORBTN: case WM_CTLCOLORLISTBOX: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            HWND child = reinterpret_cast<HWND>(lParam);
            ControlState* s = StateOf(child);
            COLORREF back = (s && s->kind == Kind::Edit) ? color::Field : color::Panel;
            SetTextColor(dc, !IsWindowEnabled(child) ? color::DisabledText : (s ? s->text : color::Text));
            SetBkColor(dc, back);
            result = reinterpret_cast<LRESULT>(Brush(back));
            return true;
        }
        case WM_DRAWITEM: {
            auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            ControlState* s = StateOf(di->hwndItem);
            // Only skinned buttons are drawn here; a false return leaves the message to the
            // caller.
            if (!s || s->kind != Kind::Button) return false;
            RECT rc = di->rcItem;
            BufferedDc buffer(di->hDC, rc);
            const int dpi = DpiOf(di->hwndItem);
            PaintButtonFace(buffer.Dc(), rc, WindowText(di->hwndItem),
                            reinterpret_cast<HFONT>(SendMessageW(di->hwndItem, WM_GETFONT, 0, 0)),
                            !(di->itemState & ODS_DISABLED), s->hot, (di->itemState & ODS_SELECTED) != 0, s->flat, dpi);
            if (HasFocusMark(di->hwndItem)) {
                RECT mark = rc;
                InflateRect(&mark, -Scale(3, dpi), -Scale(3, dpi));
                SetTextColor(buffer.Dc(), color::Text);
                SetBkColor(buffer.Dc(), RGB(0, 0, 0));
                DrawFocusRect(buffer.Dc(), &mark);
            }
            result = TRUE;
            return true;
        }
        default:
            return false;
    }
}

void PaintButtonFace(HDC dc, const RECT& rc, const std::wstring& text, HFONT font, bool enabled, bool hot,
                     bool pressed, bool flat, int dpi) {
    // The face colour is chosen in order of precedence: disabled, pressed, hot, then the title-bar
    // colour for flat items or the normal face. The fill behind the face is the title-bar colour
    // for an idle flat item and the panel colour otherwise. A flat item shows its dark accent
    // border only while hot.
    COLORREF face = !enabled ? color::Panel : pressed ? color::ButtonPressed : hot ? color::ButtonHot
                                              : flat  ? color::TitleBar
                                                      : color::ButtonFace;
    FillRect(dc, &rc, Brush(flat && !hot && !pressed ? color::TitleBar : color::Panel));
    HBRUSH faceBrush = Brush(face);
    PenHandle pen(CreatePen(PS_SOLID, 1, enabled && (hot || !flat) ? color::AccentDark : color::Border));
    HGDIOBJ oldPen = SelectObject(dc, pen.get());
    HGDIOBJ oldBrush = SelectObject(dc, faceBrush);
    if (flat)
        Rectangle(dc, rc.left, rc.top, rc.right, rc.bottom);
    else
        RoundRect(dc, rc.left, rc.top, rc.right, rc.bottom, Scale(6, dpi), Scale(6, dpi));
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, enabled ? color::Text : color::DisabledText);
    RECT t = rc;
    DrawTextW(dc, text.c_str(), -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    SelectObject(dc, oldFont);
}

RECT ChildRect(HWND control) {
    // The window rectangle is in screen coordinates; mapping its two corners gives its position in
    // the parent's client area.
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

}  // namespace qs::skin
