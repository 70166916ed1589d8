/*
 * Implements SkinForm as a borderless popup whose title bar and client panel are two child windows
 * of one shared window class, told apart by a role stored as a window property. PartProc paints
 * the title bar, fills the client panel's background and forwards commands, notifications and
 * mouse events from both parts to the root form's HandleMessage. CreateForm must run first. The
 * caller then creates controls inside Client() at design places and calls AdoptDesign, which
 * records those places and fonts. ApplyDpi replays the recorded design at a new DPI whenever
 * WM_DPICHANGED reports a monitor with another scale.
 */
#include "skin/skin_form.h"

#include <windowsx.h>

#include "skin/keyboard.h"
#include "skin/paint.h"
#include "skin/theme.h"
#include "util/errors.h"
#include "util/handles.h"

#include <algorithm>

namespace qs::skin {

namespace {

// Both the title bar and the client panel use this one class; PartProc reads the kPartRole
// property to tell which part a message is for.
const wchar_t kPartClass[] = L"QsFormPart";
const wchar_t kPartRole[] = L"QsPartRole";
// Roles start at 1 because GetPropW returns null for a window without the property, so such a
// window gets role 0 and matches neither role.
enum PartRole { kRoleClient = 1, kRoleTitle = 2 };

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif
#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4
#endif

// Visible as set on the window itself, whether or not its parent is shown yet.
bool HasVisibleStyle(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0; }

// Fills the bar and draws the root's small class icon, then the root's caption. The caption is cut
// short before the leftmost visible child, and a one-pixel accent line is drawn along the bottom
// edge.
void PaintTitle(HWND hwnd, HDC dc, const RECT& rc) {
    FillRect(dc, &rc, Brush(color::TitleBar));
    HWND root = GetAncestor(hwnd, GA_ROOT);
    const int dpi = DpiOf(hwnd);
    HICON icon = reinterpret_cast<HICON>(GetClassLongPtrW(root, GCLP_HICONSM));
    int x = Scale(8, dpi);
    if (icon) {
        const int size = Scale(16, dpi);
        // Centres the icon vertically; for example, a 30-pixel bar and a 16-pixel icon put it at y
        // = 7.
        DrawIconEx(dc, x, (rc.bottom - size) / 2, icon, size, size, 0, nullptr, DI_NORMAL);
        x += Scale(22, dpi);
    }
    HGDIOBJ old = SelectObject(dc, Font(L"Tahoma", Scale(11, dpi), true));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color::Text);
    std::wstring caption = WindowText(root);
    // The caption ends before the first visible title item.
    int right = rc.right;
    // Walks every child of the title bar, the close box included, and keeps the smallest left
    // edge. If the close box sits at 366 and an item at 300, the caption's rectangle ends at 300
    // minus the scaled gap of 4.
    for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!HasVisibleStyle(c)) continue;
        RECT r;
        GetWindowRect(c, &r);
        // GetWindowRect gives screen coordinates; mapping both corners into the title bar's space
        // makes them comparable with rc.
        MapWindowPoints(HWND_DESKTOP, hwnd, reinterpret_cast<POINT*>(&r), 2);
        if (r.left < right) right = r.left;
    }
    RECT t{x, 0, right - Scale(4, dpi), rc.bottom};
    DrawTextW(dc, caption.c_str(), -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    SelectObject(dc, old);
    // An emerald line under the title.
    RECT line{0, rc.bottom - 1, rc.right, rc.bottom};
    FillRect(dc, &line, Brush(color::AccentDark));
}

// The background follows the button's state, with pressed taking priority over hot. The X is two
// diagonals of half-length arm through the centre.
void PaintCloseGlyph(HWND button, HDC dc, const RECT& rc, bool hot, bool pressed) {
    FillRect(dc, &rc, Brush(pressed ? color::AccentDark : hot ? color::CloseHot : color::TitleBar));
    const int dpi = DpiOf(button);
    PenHandle pen(CreatePen(PS_SOLID, Scale(2, dpi), color::Text));
    HGDIOBJ old = SelectObject(dc, pen.get());
    const int cx = (rc.left + rc.right) / 2, cy = (rc.top + rc.bottom) / 2, arm = Scale(5, dpi);
    MoveToEx(dc, cx - arm, cy - arm, nullptr);
    LineTo(dc, cx + arm, cy + arm);
    MoveToEx(dc, cx + arm, cy - arm, nullptr);
    LineTo(dc, cx - arm, cy + arm);
    // The old pen is selected back before the PenHandle goes out of scope, so the pen is not
    // destroyed while still selected into dc.
    SelectObject(dc, old);
}

}  // namespace

// The role is read again on every message. root is the top-level form that receives everything
// this part forwards.
LRESULT CALLBACK SkinForm::PartProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    const auto role = reinterpret_cast<INT_PTR>(GetPropW(hwnd, kPartRole));
    HWND root = GetAncestor(hwnd, GA_ROOT);
    switch (msg) {
        case WM_NCDESTROY:
            // WM_NCDESTROY is the last message a window gets, so the property is removed here.
            RemovePropW(hwnd, kPartRole);
            break;
        case WM_DRAWITEM: {
            auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            // Only the title bar's close box is drawn here; other owner-drawn items fall through
            // to HandleParentMessage.
            if (role == kRoleTitle && di->hwndItem == GetPropW(hwnd, L"QsCloseBox")) {
                POINT p;
                // Hot means the cursor is over the button; the cursor position and the window
                // rectangle are both in screen coordinates.
                GetCursorPos(&p);
                RECT wr;
                GetWindowRect(di->hwndItem, &wr);
                BufferedDc buffer(di->hDC, di->rcItem);
                PaintCloseGlyph(di->hwndItem, buffer.Dc(), di->rcItem, PtInRect(&wr, p) != FALSE,
                                (di->itemState & ODS_SELECTED) != 0);
                return TRUE;
            }
            break;
        }
        // Both roles report the background as erased. The title bar skips its fill because
        // WM_PAINT covers its whole client rectangle through a buffer.
        case WM_ERASEBKGND:
            if (role == kRoleClient) {
                RECT rc;
                GetClientRect(hwnd, &rc);
                FillRect(reinterpret_cast<HDC>(wParam), &rc, Brush(color::Window));
            }
            return 1;
        case WM_PAINT:
            if (role == kRoleTitle) {
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(hwnd, &ps);
                RECT rc;
                GetClientRect(hwnd, &rc);
                {
                    BufferedDc buffer(dc, rc);
                    PaintTitle(hwnd, buffer.Dc(), rc);
                }
                EndPaint(hwnd, &ps);
                return 0;
            }
            break;
        case WM_COMMAND: case WM_NOTIFY:
            // Controls inside the parts report to their parent. Forwarding these to the root lets
            // HandleMessage see the close box's BN_CLICKED and call OnCommand.
            return SendMessageW(root, msg, wParam, lParam);
        case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN:
            // A click on a part's bare area is reported to the form with the part's handle and is
            // not passed on to default handling.
            SendMessageW(root, WM_QS_CONTROL_EVENT, static_cast<WPARAM>(ControlEvent::MouseDown),
                         reinterpret_cast<LPARAM>(hwnd));
            return 0;
        case WM_MOUSEMOVE:
            SendMessageW(root, WM_QS_CONTROL_EVENT, static_cast<WPARAM>(ControlEvent::MouseMove),
                         reinterpret_cast<LPARAM>(hwnd));
            return 0;
        default:
            break;
    }
    LRESULT result = 0;
    if (HandleParentMessage(hwnd, msg, wParam, lParam, result)) return result;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Order matters: the form window, its DPI, the resize, the two parts, their roles, the close box,
// then the first layout.
void SkinForm::CreateForm(const wchar_t* className, const wchar_t* caption, int width, int height, HWND owner,
                          const FrameStyle& style) {
    style_ = style;
    HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    RegisterClassOnce(className, CS_DBLCLKS, nullptr, nullptr, icon);
    WNDCLASSEXW wc{};
    // The part class is registered only if it is not registered yet, so a second form reuses it.
    if (!GetClassInfoExW(GetModuleHandleW(nullptr), kPartClass, &wc)) {
        wc.cbSize = sizeof(wc);
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = PartProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kPartClass;
        RegisterClassExW(&wc);
    }
    // The window is created at its design size at 0,0. Its DPI is only known once it exists, so it
    // is resized to the scaled size afterwards.
    CreateWindowFor(WS_EX_CONTROLPARENT | style.exStyle, className, caption,
                    WS_POPUP | WS_CLIPCHILDREN | (style.closeBox ? WS_SYSMENU : 0), 0, 0, width, height, owner);
    dpi_ = MonitorDpiOf(Handle());
    SetFormDpi(Handle(), dpi_);
    if (dpi_ != kDesignDpi)
        SetWindowPos(Handle(), nullptr, 0, 0, Scaled(width), Scaled(height), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The title bar holds items that the keyboard reaches too (after the client panel's controls).
    titleBar_ = CreateWindowExW(WS_EX_CONTROLPARENT, kPartClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                Scaled(width),
                                TitleHeight(), Handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
    // The client panel starts at 1×1; LayoutParts gives it its real place at the end.
    client_ = CreateWindowExW(WS_EX_CONTROLPARENT, kPartClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1, 1,
                              Handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!titleBar_ || !client_) RaiseLastOsError(L"Cannot create window.");
    // Moving the title bar to the bottom of the z-order puts it after the client panel among the
    // form's children, which is the order dialog-style keyboard navigation follows.
    SetWindowPos(titleBar_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Roles are stored as property values cast to HANDLE; 0 is never used for a role.
    SetPropW(titleBar_, kPartRole, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(kRoleTitle)));
    SetPropW(client_, kPartRole, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(kRoleClient)));
    if (style.closeBox) {
        // The height is one less than the bar's, so the accent line in the bar's bottom pixel row
        // stays visible under the button.
        closeBox_ = CreateTitleButton(titleBar_, L"Закрыть", Box{0, 0, Scaled(kCloseBoxWidth), TitleHeight() - 1},
                                      Font(L"Tahoma", Scaled(11)));
        // PartProc looks this property up to recognise the close box in WM_DRAWITEM.
        SetPropW(titleBar_, L"QsCloseBox", closeBox_);
        // Not a tab stop: the keyboard closes a window with Alt+F4 (and the form's own buttons).
        SetWindowLongW(closeBox_, GWL_STYLE, GetWindowLongW(closeBox_, GWL_STYLE) & ~WS_TABSTOP);
    }
    LayoutParts();
}

// The item is created at a provisional place; LayoutTitleItems moves it. Its design width is kept
// in itemWidths_ so that later layouts can rescale it.
HWND SkinForm::AddTitleItem(const wchar_t* caption, int width, bool visible) {
    HWND item = CreateTitleButton(titleBar_, caption, Box{0, 4, Scaled(width), Scaled(kTitleItemHeight)},
                                  Font(L"Tahoma", Scaled(11)));
    // SW_SHOWNA shows the item without activating it.
    ShowWindow(item, visible ? SW_SHOWNA : SW_HIDE);
    items_.push_back(item);
    itemWidths_.push_back(width);
    LayoutTitleItems();
    return item;
}

void SkinForm::SetTitleItemVisible(size_t index, bool visible) {
    HWND item = TitleItem(index);
    // Nothing happens for an index out of range (TitleItem gives nullptr) or for a state that is
    // already set, so no needless relayout occurs.
    if (!item || HasVisibleStyle(item) == visible) return;
    ShowWindow(item, visible ? SW_SHOWNA : SW_HIDE);
    LayoutTitleItems();
}

// Places the parts from the right edge leftwards. At design DPI with a 400-wide bar: the close box
// takes 366..400, 4 pixels are skipped, a last item 60 wide goes at 302, a 2-pixel gap follows,
// and an item 50 wide before it goes at 250.
void SkinForm::LayoutTitleItems() {
    RECT rc;
    GetClientRect(titleBar_, &rc);
    int x = rc.right;
    const int titleHeight = TitleHeight();
    if (closeBox_) {
        x -= Scaled(kCloseBoxWidth);
        MoveWindow(closeBox_, x, 0, Scaled(kCloseBoxWidth), titleHeight - 1, TRUE);
    }
    x -= Scaled(4);
    const int itemHeight = Scaled(kTitleItemHeight);
    // Walks backwards so the last added item ends up rightmost; hidden items take no room.
    for (size_t i = items_.size(); i-- > 0;) {
        if (!HasVisibleStyle(items_[i])) continue;
        const int width = Scaled(itemWidths_[i]);
        x -= width;
        // Centres the item in the bar; for example (30 - 21) / 2 = 4.
        MoveWindow(items_[i], x, (titleHeight - itemHeight) / 2, width, itemHeight, TRUE);
        x -= Scaled(2);
    }
    // The caption's cut-off point depends on the items' places, so the bar is repainted.
    InvalidateRect(titleBar_, nullptr, FALSE);
}

// The title bar spans the full width. The client panel is inset by the border on the left, right
// and bottom; for a 400×300 window with border 3 and title 30, it is (3, 30) and 394×267. std::max
// keeps the sizes at zero or above when the window is smaller than the title and border.
void SkinForm::LayoutParts() {
    RECT rc;
    GetClientRect(Handle(), &rc);
    const int b = Scaled(style_.border);
    const int titleHeight = TitleHeight();
    MoveWindow(titleBar_, 0, 0, rc.right, titleHeight, TRUE);
    MoveWindow(client_, b, titleHeight, std::max(0L, rc.right - 2 * b), std::max(0L, rc.bottom - titleHeight - b),
               TRUE);
    LayoutTitleItems();
}

// A depth-first walk with an explicit stack. It records each control's current place and font as
// design values and descends only into children with WS_EX_CONTROLPARENT. The previous design is
// cleared first.
void SkinForm::AdoptDesign() {
    design_.clear();
    // The controls of the client panel and of the containers in it (group boxes); what a control
    // keeps inside itself is its own to lay out.
    std::vector<HWND> parents{client_};
    while (!parents.empty()) {
        HWND parent = parents.back();
        parents.pop_back();
        for (HWND control = GetWindow(parent, GW_CHILD); control; control = GetWindow(control, GW_HWNDNEXT)) {
            const RECT r = ChildRect(control);
            design_.push_back({control, Box{r.left, r.top, r.right - r.left, r.bottom - r.top},
                               reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0))});
            if (GetWindowLongW(control, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) parents.push_back(control);
        }
    }
    // The design was recorded at design DPI; a form on a scaled monitor is laid out again at once.
    if (dpi_ != kDesignDpi) ApplyDpi(dpi_);
}

// A linear search of the design; a control created after AdoptDesign gets its current place
// instead.
Box SkinForm::DesignBox(HWND control) const {
    for (const DesignPlace& place : design_)
        if (place.control == control) return place.box;
    const RECT r = ChildRect(control);
    return Box{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void SkinForm::ApplyDpi(int dpi) {
    const int oldDpi = dpi_;
    // dpi_ is set before anything scales, so Scaled, TitleHeight and LayoutParts below all use the
    // new DPI.
    dpi_ = dpi;
    SetFormDpi(Handle(), dpi);
    for (const DesignPlace& place : design_) {
        // Controls destroyed since AdoptDesign are skipped.
        if (!IsWindow(place.control)) continue;
        const RECT r = ScaleBox(place.box, dpi);
        SetWindowPos(place.control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        // FontAtDpi returns a font it does not know unchanged, so such controls get their design
        // font back.
        if (place.font) SendMessageW(place.control, WM_SETFONT, reinterpret_cast<WPARAM>(FontAtDpi(place.font, dpi)), TRUE);
    }
    HFONT titleFont = Font(L"Tahoma", Scaled(11));
    if (closeBox_) SendMessageW(closeBox_, WM_SETFONT, reinterpret_cast<WPARAM>(titleFont), TRUE);
    for (HWND item : items_) SendMessageW(item, WM_SETFONT, reinterpret_cast<WPARAM>(titleFont), TRUE);
    // LayoutParts runs after the fonts change; OnDpiApplied then gets the old DPI for whatever the
    // design does not hold.
    LayoutParts();
    OnDpiApplied(oldDpi);
    RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Scales proportionally with MulDiv, which rounds; for example, 600×450 from 144 to 96 DPI gives
// 400×300. Derived forms may override this.
SIZE SkinForm::RescaledSize(SIZE size, int oldDpi, int newDpi) const {
    return SIZE{MulDiv(size.cx, newDpi, oldDpi), MulDiv(size.cy, newDpi, oldDpi)};
}

RECT SkinForm::Bounds() const {
    RECT r;
    GetWindowRect(Handle(), &r);
    return r;
}

void SkinForm::SetBounds(int left, int top, int width, int height) {
    SetWindowPos(Handle(), nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void SkinForm::SetAlpha(BYTE alpha) {
    LONG ex = GetWindowLongW(Handle(), GWL_EXSTYLE);
    // WS_EX_LAYERED is added only if missing; per-window alpha takes effect only on a layered
    // window.
    if (!(ex & WS_EX_LAYERED)) SetWindowLongW(Handle(), GWL_EXSTYLE, ex | WS_EX_LAYERED);
    alpha_ = alpha;
    SetLayeredWindowAttributes(Handle(), 0, alpha, LWA_ALPHA);
}

void SkinForm::StartDrag() {
    // Capture is released first so that the system's move loop can take the mouse.
    ReleaseCapture();
    SendMessageW(Handle(), WM_SYSCOMMAND, 0xF012, 0);
}

LRESULT SkinForm::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_SIZE:
            LayoutParts();
            return 0;
        case WM_ERASEBKGND: {
            RECT rc;
            GetClientRect(Handle(), &rc);
            // Fills the whole form, then FrameRect draws a one-pixel frame in the border colour
            // around it.
            FillRect(reinterpret_cast<HDC>(wParam), &rc, Brush(color::Window));
            HBRUSH frame = Brush(color::Border);
            FrameRect(reinterpret_cast<HDC>(wParam), &rc, frame);
            return 1;
        }
        case WM_SETTEXT: {
            // Default handling stores the text first; the title bar then repaints the caption it
            // reads from the window.
            LRESULT r = DefaultProc(msg, wParam, lParam);
            if (titleBar_) InvalidateRect(titleBar_, nullptr, FALSE);
            return r;
        }
        case WM_NCHITTEST: {
            LRESULT hit = DefaultProc(msg, wParam, lParam);
            // Only hits that the default reports as client area on a sizeable form are remapped.
            if (hit != HTCLIENT || !style_.sizeable) return hit;
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            RECT r = Bounds();
            const int b = Scaled(style_.border);
            // Point and bounds are both in screen coordinates. With a left bound of 100 and a
            // border of 3, x from 100 to 102 is on the left edge; corners are tested before single
            // edges.
            bool left = p.x < r.left + b, right = p.x >= r.right - b, top = p.y < r.top + b,
                 bottom = p.y >= r.bottom - b;
            if (top && left) return HTTOPLEFT;
            if (top && right) return HTTOPRIGHT;
            if (bottom && left) return HTBOTTOMLEFT;
            if (bottom && right) return HTBOTTOMRIGHT;
            if (left) return HTLEFT;
            if (right) return HTRIGHT;
            if (top) return HTTOP;
            if (bottom) return HTBOTTOM;
            return hit;
        }
        case WM_DPICHANGED: {
            // Moved to a monitor with another scale: the same layout at the new DPI, at the place
            // that the system suggests (where the window is under the mouse).
            const int newDpi = HIWORD(wParam);
            // A DPI that is unchanged or not positive is ignored.
            if (newDpi <= 0 || newDpi == dpi_) return 0;
            const RECT r = Bounds();
            // The size comes from the pre-change bounds and RescaledSize, so an override applies.
            // Only the suggested top-left corner is used.
            const SIZE size = RescaledSize(SIZE{r.right - r.left, r.bottom - r.top}, dpi_, newDpi);
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            const POINT at = suggested ? POINT{suggested->left, suggested->top} : POINT{r.left, r.top};
            ApplyDpi(newDpi);
            SetWindowPos(Handle(), nullptr, at.x, at.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        // Answers the system's question about the size at a coming DPI, with the same computation
        // that WM_DPICHANGED uses later. Returning FALSE leaves the size to the system.
        case WM_GETDPISCALEDSIZE: {
            auto* size = reinterpret_cast<SIZE*>(lParam);
            const int newDpi = static_cast<int>(wParam);
            if (!size || newDpi <= 0) return FALSE;
            const RECT r = Bounds();
            *size = RescaledSize(SIZE{r.right - r.left, r.bottom - r.top}, dpi_, newDpi);
            return TRUE;
        }
        case WM_NCDESTROY:
            // Per-window records are dropped, and break still lets the message reach default
            // handling.
            ClearFormDpi(Handle());
            ForgetUiState(Handle());
            break;
        case WM_CHANGEUISTATE: case WM_UPDATEUISTATE:
            // The state is noted, and break lets default handling still update the window.
            NoteUiState(Handle(), msg, wParam);
            break;
        case WM_QS_CONTROL_EVENT:
            // The derived form's answer goes back to the part that sent the event.
            return OnControlEvent(static_cast<ControlEvent>(wParam), reinterpret_cast<HWND>(lParam));
        case WM_COMMAND:
            // A WM_COMMAND without a control handle is ignored.
            if (lParam) {
                HWND control = reinterpret_cast<HWND>(lParam);
                if (control == closeBox_ && HIWORD(wParam) == BN_CLICKED) {
                    // Posting lets the button finish its click handling before the form closes.
                    PostMessageW(Handle(), WM_CLOSE, 0, 0);
                    return 0;
                }
                OnCommand(control, HIWORD(wParam));
            }
            return 0;
        default:
            break;
    }
    LRESULT result = 0;
    if (HandleParentMessage(Handle(), msg, wParam, lParam, result)) return result;
    return DefaultProc(msg, wParam, lParam);
}

}  // namespace qs::skin
