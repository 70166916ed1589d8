/*
 * A custom window class shows a LineStore owned by the caller, read-only, with self-drawn scroll
 * bars, mouse and Shift+key selection, copying and wheel scrolling. The owner passes the store
 * with SetLogViewLines and then calls LogViewLinesAppended or LogViewLinesChanged. The view counts
 * only the lines added since it last counted, for the text length and the widest line, and paints
 * through the frame pacer. A LogView object lives in GWLP_USERDATA from WM_NCCREATE to
 * WM_NCDESTROY. The public functions find it by the class atom, so other windows are ignored. The
 * vertical range is in lines, the horizontal one in pixels.
 */
#include "skin/log_view.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "skin/frame_pacer.h"
#include "skin/paint.h"
#include "skin/scroll_bar.h"
#include "skin/theme.h"
#include "util/errors.h"
#include "util/window_base.h"

namespace qs::skin {

namespace {

// Where the text stands inside the frame, as the multi-line edit placed it.
constexpr int kTextLeft = 5;
// These paddings are used as plain pixels; they are not scaled by DPI anywhere in this code.
constexpr int kTextTop = 2;
constexpr int kTextRight = 5;
constexpr int kTextBottom = 2;

// Appends are painted with the window's frames (skin/frame_pacer.h), at most about 30 a second.
constexpr UINT kRepeatFirstMs = 350;
// A held scroll-bar arrow or track repeats first after 350 ms, then every 50 ms; a selection drag
// outside the text uses the 50 ms pace.
constexpr UINT kRepeatNextMs = 50;

constexpr UINT_PTR kPaintTimer = 1;
constexpr UINT_PTR kRepeatTimer = 2;

// The same system thickness serves both bars, which are always reserved whether they can scroll or
// not.
int ScrollBarSize() { return GetSystemMetrics(SM_CXVSCROLL); }

// Returns the form's answer; a nonzero answer to MouseDown means the form consumed the press.
LRESULT NotifyRoot(HWND control, ControlEvent event) {
    return SendMessageW(GetAncestor(control, GA_ROOT), WM_QS_CONTROL_EVENT, static_cast<WPARAM>(event),
                        reinterpret_cast<LPARAM>(control));
}

bool KeyDown(int key) { return GetKeyState(key) < 0; }

class LogView {
public:
    LogView(HWND hwnd, COLORREF text) : hwnd_(hwnd), textColor_(text) {}
    LogView(const LogView&) = delete;
    LogView& operator=(const LogView&) = delete;
    ~LogView() {
        if (measureDc_) DeleteDC(measureDc_);
    }

    // The view of a window of this class (nullptr for any other window).
    static LogView* From(HWND hwnd);

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);

    // A new store resets the selection and scrolls to its last lines.
    void SetLines(const LineStore* lines) {
        lines_ = lines;
        Recount();
        anchor_ = caret_ = {};
        v_.pos = v_.MaxPos();
        InvalidateRect(hwnd_, nullptr, FALSE);
    }

    // Whether the view sat at the end is read before the new lines change the range. A view at the
    // bottom follows the log; one scrolled up stays where it is.
    void Appended() {
        const bool atEnd = v_.pos >= v_.MaxPos();
        CountNewLines();
        UpdateRanges();
        if (atEnd) v_.pos = v_.MaxPos();
        SchedulePaint();
    }

    // A full recount, since lines may have changed anywhere. The selection is clamped to what is
    // left.
    void Changed() {
        const bool atEnd = v_.pos >= v_.MaxPos();
        Recount();
        if (atEnd) v_.pos = v_.MaxPos();
        anchor_ = ClampPos(Lines(), anchor_);
        caret_ = ClampPos(Lines(), caret_);
        SchedulePaint();
    }

    LogViewState State() const {
        LogViewState s;
        s.firstVisibleLine = v_.pos;
        s.visibleLines = v_.page;
        s.lineCount = v_.total;
        s.horizontalPos = h_.pos;
        s.selectionAnchor = anchor_;
        s.selectionCaret = caret_;
        // True from the first unpainted append until a paint runs.
        s.paintPending = pendingSince_ != 0;
        return s;
    }

    void ScrollTo(int line) { SetVertical(line); }

    void Select(TextPos anchor, TextPos caret) {
        anchor_ = ClampPos(Lines(), anchor);
        caret_ = ClampPos(Lines(), caret);
        InvalidateRect(hwnd_, nullptr, FALSE);
    }

private:
    // An empty static store stands in when no lines are set, so callers need no null checks.
    const LineStore& Lines() const {
        static const LineStore none;
        return lines_ ? *lines_ : none;
    }

    // --- counting -------------------------------------------------------------------------

    void Recount() {
        counted_ = 0;
        textLength_ = 0;
        maxWidth_ = 0;
        CountNewLines();
        UpdateRanges();
    }

    // Adds the lines after the counted ones to the text length and the widest line.
    void CountNewLines() {
        const auto& lines = Lines();
        // Only a store with fewer lines than were counted is noticed here; edits that keep the
        // count need Changed.
        if (lines.size() < counted_) {  // shrunk without a word: count again
            counted_ = 0;
            textLength_ = 0;
            maxWidth_ = 0;
        }
        if (counted_ == lines.size()) return;
        for (size_t i = counted_; i < lines.size(); ++i) {
            // Each line after the first adds 2 for CR LF: "ab" and "c" give 2 + (1 + 2) = 5, the
            // length of "ab\r\nc".
            textLength_ += lines[i].size() + (i ? 2 : 0);
            maxWidth_ = std::max(maxWidth_, LineWidth(lines[i]));
        }
        counted_ = lines.size();
    }

    // A line's width from the font's character widths (the text has no kerning), read once per
    // block of 256 characters.
    int LineWidth(std::wstring_view line) {
        // Created lazily: one width per 16-bit code unit, and one flag per 256-character block
        // saying it was read.
        if (charWidths_.empty()) {
            charWidths_.assign(65536, 0);
            widthBlocks_.assign(256, false);
        }
        long long width = 0;
        for (wchar_t c : line) {
            const unsigned code = static_cast<unsigned>(c) & 0xFFFF;
            const unsigned block = code >> 8;
            if (!widthBlocks_[block]) {
                INT widths[256] = {};
                // On failure the block is still marked read and its widths stay 0.
                if (GetCharWidth32W(MeasureDc(), block << 8, (block << 8) + 255, widths))
                    for (unsigned k = 0; k < 256; ++k) charWidths_[(block << 8) + k] = static_cast<unsigned short>(std::max(0, widths[k]));
                widthBlocks_[block] = true;
            }
            width += charWidths_[code];
        }
        // Capped at 2^28 so the width, plus the paddings in UpdateRanges, stays inside an int.
        return static_cast<int>(std::min<long long>(width, 1 << 28));
    }

    // A memory DC with the view's font, kept for measuring text.
    HDC MeasureDc() {
        if (!measureDc_) {
            measureDc_ = CreateCompatibleDC(nullptr);
            SelectObject(measureDc_, font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT));
        }
        return measureDc_;
    }

    void MeasureFont() {
        // A new font is selected into the kept DC. The width cache is cleared, so widths are read
        // again with the new font.
        if (measureDc_) SelectObject(measureDc_, font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT));
        TEXTMETRICW tm{};
        GetTextMetricsW(MeasureDc(), &tm);
        // At least 1, since the line height divides in VisibleLines and PosAt.
        lineHeight_ = std::max<int>(1, tm.tmHeight);
        charWidth_ = std::max<int>(1, tm.tmAveCharWidth);
        charWidths_.clear();
        widthBlocks_.clear();
    }

    // --- geometry -------------------------------------------------------------------------

    RECT ClientRect() const {
        RECT rc;
        GetClientRect(hwnd_, &rc);
        return rc;
    }
    RECT Frame() const {
        RECT rc = ClientRect();
        const int bar = ScrollBarSize();
        // Example: a 300 x 200 client area with 17-pixel bars gives a 283 x 183 frame.
        return {0, 0, std::max(0, static_cast<int>(rc.right) - bar), std::max(0, static_cast<int>(rc.bottom) - bar)};
    }
    int VisibleLines() const {
        const RECT f = Frame();
        // Whole lines only: (183 − 2 − 2) / 13 = 13 lines at a 13-pixel line height.
        return std::max(0, static_cast<int>(f.bottom - kTextTop - kTextBottom) / lineHeight_);
    }
    // The text's clip: inside the frame, whole lines only.
    RECT TextArea() const {
        const RECT f = Frame();
        // The bottom ends on a whole line, 2 + 13 × 13 = 171 in that example, so no partial line
        // is drawn.
        return {1, kTextTop, std::max(1, static_cast<int>(f.right) - 1), kTextTop + VisibleLines() * lineHeight_};
    }
    RECT VerticalBar() const {
        const RECT rc = ClientRect(), f = Frame();
        return {f.right, 0, rc.right, f.bottom};
    }
    RECT HorizontalBar() const {
        const RECT rc = ClientRect(), f = Frame();
        return {0, f.bottom, f.right, rc.bottom};
    }
    ScrollBarLayout VerticalLayout() const { return LayoutScrollBar(VerticalBar(), true, v_); }
    ScrollBarLayout HorizontalLayout() const { return LayoutScrollBar(HorizontalBar(), false, h_); }

    void UpdateRanges() {
        // The line count is capped at INT_MAX to fit the int range; the horizontal range is the
        // widest line plus both paddings, paged by the frame width.
        v_.total = static_cast<int>(std::min<size_t>(Lines().size(), 0x7FFFFFFF));
        v_.page = VisibleLines();
        v_.Clamp();
        h_.total = kTextLeft + maxWidth_ + kTextRight;
        h_.page = Frame().right;
        h_.Clamp();
    }

    // --- painting -------------------------------------------------------------------------

    void SchedulePaint() {
        // A hidden view is painted whole when it is shown.
        if (!IsWindowVisible(hwnd_)) return;
        // Keeps the time of the first unpainted append; later appends do not move it.
        if (!pendingSince_) pendingSince_ = GetTickCount64();
        // Painted with the window's next frame, together with the progress bars.
        const HWND hwnd = hwnd_;
        // Keyed by the window, so any number of appends before the frame collapse into one paint.
        // The lambda looks the view up again by handle; if the window has gone, From returns null
        // and nothing runs.
        InNextFrame(hwnd, [hwnd] {
            if (LogView* view = From(hwnd)) view->PaintNow();
        });
    }

    void PaintNow() {
        // Any paint timer is ended here, and the pending mark is cleared before the synchronous
        // repaint.
        if (paintTimer_) {
            KillTimer(hwnd_, kPaintTimer);
            paintTimer_ = false;
        }
        pendingSince_ = 0;
        lastPaint_ = GetTickCount64();  // also when nothing could be painted (a covered window)
        InvalidateRect(hwnd_, nullptr, FALSE);
        UpdateWindow(hwnd_);
    }

    void Invalidate() { InvalidateRect(hwnd_, nullptr, FALSE); }

    void OnPaint() {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd_, &ps);
        // Painting picks up lines added since the last count, so ranges are right even without an
        // Appended call.
        CountNewLines();
        UpdateRanges();
        const RECT rc = ClientRect();
        {
            // The inner scope ends the BufferedDc, running its destructor while the paint DC is
            // still valid, before EndPaint.
            BufferedDc buffer(dc, rc);
            Paint(buffer.Dc(), rc);
        }
        EndPaint(hwnd_, &ps);
        lastPaint_ = GetTickCount64();
        pendingSince_ = 0;
    }

    void Paint(HDC dc, const RECT& rc) {
        const RECT frame = Frame();
        FillRect(dc, &frame, Brush(color::Field));
        FrameRect(dc, &frame, Brush(color::Border));
        const RECT area = TextArea();
        const int saved = SaveDC(dc);
        // Text is clipped to whole lines inside the frame border; long lines and the part of a
        // line below the last whole one are cut off.
        IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
        SelectObject(dc, font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        const auto& lines = Lines();
        // Text shifts left by the horizontal position, in pixels.
        const int x = kTextLeft - h_.pos;
        for (int i = 0; i < v_.page; ++i) {
            const size_t index = static_cast<size_t>(v_.pos) + static_cast<size_t>(i);
            if (index >= lines.size()) break;
            PaintLine(dc, index, x, kTextTop + i * lineHeight_);
        }
        RestoreDC(dc, saved);
        // The pressed part goes only to the bar it belongs to; the other bar gets None.
        PaintScrollBar(dc, VerticalLayout(), v_.Scrollable(), hotVertical_, pressedVertical_ ? pressed_ : ScrollPart::None);
        PaintScrollBar(dc, HorizontalLayout(), h_.Scrollable(), hotHorizontal_,
                       pressedVertical_ ? ScrollPart::None : pressed_);
        // The square where the two bars meet is filled with the window colour.
        RECT corner{frame.right, frame.bottom, rc.right, rc.bottom};
        FillRect(dc, &corner, Brush(color::Window));
    }

    // A zero count skips the call and gives width 0.
    static int Extent(HDC dc, std::wstring_view s, size_t count) {
        SIZE size{};
        if (count) GetTextExtentPoint32W(dc, s.data(), static_cast<int>(count), &size);
        return size.cx;
    }

    void PaintLine(HDC dc, size_t index, int x, int y) {
        const std::wstring_view s = Lines()[index];
        // The anchor may come after the caret, so the ends are ordered first; an empty selection
        // paints plainly.
        const TextPos a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
        const bool selected = a != b && index >= a.line && index <= b.line;
        const COLORREF normal = IsWindowEnabled(hwnd_) ? textColor_ : color::DisabledText;
        if (!selected) {
            SetTextColor(dc, normal);
            ExtTextOutW(dc, x, y, 0, nullptr, s.data(), static_cast<UINT>(s.size()), nullptr);
            return;
        }
        const size_t c0 = index == a.line ? std::min(a.column, s.size()) : 0;
        const size_t c1 = index == b.line ? std::min(b.column, s.size()) : s.size();
        const int x0 = x + Extent(dc, s, c0), x1 = x + Extent(dc, s, c1);
        // A selected line break shows as a little block after the line, as in text editors.
        RECT mark{x0, y, x1 + (index < b.line ? charWidth_ / 2 + 1 : 0), y + lineHeight_};
        // The selection is shown in the accent colour only while the view has the focus.
        FillRect(dc, &mark, Brush(GetFocus() == hwnd_ ? color::AccentDark : color::Border));
        SetTextColor(dc, normal);
        // Drawn in three runs: before, inside and after the selection, with the middle run in the
        // selected-text colour.
        ExtTextOutW(dc, x, y, 0, nullptr, s.data(), static_cast<UINT>(c0), nullptr);
        SetTextColor(dc, color::Text);
        ExtTextOutW(dc, x0, y, 0, nullptr, s.data() + c0, static_cast<UINT>(c1 - c0), nullptr);
        SetTextColor(dc, normal);
        ExtTextOutW(dc, x1, y, 0, nullptr, s.data() + c1, static_cast<UINT>(s.size() - c1), nullptr);
    }

    // --- scrolling ------------------------------------------------------------------------

    void SetVertical(int pos) {
        // The new position is clamped to the range, and the view repaints only when it moved.
        const int old = v_.pos;
        v_.pos = pos;
        v_.Clamp();
        if (v_.pos != old) Invalidate();
    }
    void SetHorizontal(int pos) {
        const int old = h_.pos;
        h_.pos = pos;
        h_.Clamp();
        if (h_.pos != old) Invalidate();
    }
    void ScrollBy(bool vertical, int units) {
        if (vertical)
            SetVertical(v_.pos + units);
        else
            SetHorizontal(h_.pos + units);
    }

    // One step of a pressed scroll-bar part.
    void StepPart(bool vertical, ScrollPart part) {
        const int unit = vertical ? 1 : charWidth_;
        // Arrows step one line or one average character width. Tracks page one line less than is
        // visible, or the frame width less two characters. With 13 visible lines a page is 12.
        const int page = vertical ? std::max(1, v_.page - 1) : std::max(charWidth_, h_.page - 2 * charWidth_);
        switch (part) {
            case ScrollPart::BackArrow: ScrollBy(vertical, -unit); break;
            case ScrollPart::ForwardArrow: ScrollBy(vertical, unit); break;
            case ScrollPart::BackTrack: ScrollBy(vertical, -page); break;
            case ScrollPart::ForwardTrack: ScrollBy(vertical, page); break;
            default: break;
        }
    }

    void EnsureVisible(TextPos p) {
        const int line = static_cast<int>(std::min<size_t>(p.line, 0x7FFFFFFF));
        if (line < v_.pos)
            SetVertical(line);
        else if (v_.page > 0 && line >= v_.pos + v_.page)
            SetVertical(line - v_.page + 1);
        const auto& lines = Lines();
        if (p.line >= lines.size()) return;
        // The caret's x is measured with the view's font, and the view scrolls just far enough to
        // keep the paddings beside it in sight.
        const int x = kTextLeft + Extent(MeasureDc(), lines[p.line], p.column);
        if (x - kTextLeft < h_.pos)
            SetHorizontal(x - kTextLeft);
        else if (x + kTextRight > h_.pos + h_.page)
            SetHorizontal(x + kTextRight - h_.page);
    }

    // --- selection ------------------------------------------------------------------------

    TextPos PosAt(POINT p) {
        const auto& lines = Lines();
        if (lines.empty()) return {};
        // Rounds down for points above the text: with a top of 2 and 13-pixel lines, y = 0 gives
        // row −1 and y = −13 gives −2. A drag above the view therefore reaches lines before the
        // first visible one.
        const int row = p.y >= kTextTop ? (p.y - kTextTop) / lineHeight_ : -1 - (kTextTop - p.y - 1) / lineHeight_;
        // Clamped to existing lines, so a point below the last line selects within the last line.
        const long long line = std::clamp<long long>(static_cast<long long>(v_.pos) + row, 0, static_cast<long long>(lines.size()) - 1);
        const std::wstring_view s = lines[static_cast<size_t>(line)];
        const int x = p.x - kTextLeft + h_.pos;
        size_t column = 0;
        if (x > 0 && !s.empty()) {
            std::vector<INT> ends(s.size());
            SIZE size{};
            INT fit = 0;
            // ends[i] receives the extent of the first i + 1 characters.
            GetTextExtentExPointW(MeasureDc(), s.data(), static_cast<int>(s.size()), 0, &fit, ends.data(), &size);
            // The character boundary nearest to x.
            int start = 0;
            column = s.size();
            for (size_t i = 0; i < s.size(); ++i) {
                // The midpoint of each character decides the column. For a character spanning 10
                // to 20, x = 14 gives the column before it and x = 15 the column after it. Past
                // every midpoint the column is the line's end.
                if (x < (start + ends[i] + 1) / 2) {
                    column = i;
                    break;
                }
                start = ends[i];
            }
        }
        return {static_cast<size_t>(line), column};
    }

    // Moves the caret for a Shift+key: the selection grows from where it was anchored. Without
    // a selection the caret first comes into sight.
    void MoveCaret(TextPos to) {
        // Only the caret moves, and the anchor stays put, so the selection grows or shrinks from
        // it.
        caret_ = ClampPos(Lines(), to);
        EnsureVisible(caret_);
        Invalidate();
    }
    TextPos CaretForKeys() {
        // With no selection and the caret out of sight, both move to the start of the first
        // visible line, so Shift+keys start from what the user sees.
        if (anchor_ == caret_) {
            const int line = static_cast<int>(std::min<size_t>(caret_.line, 0x7FFFFFFF));
            if (line < v_.pos || line >= v_.pos + std::max(1, v_.page))
                anchor_ = caret_ = ClampPos(Lines(), {static_cast<size_t>(v_.pos), 0});
        }
        return caret_;
    }

    void Copy() {
        const std::wstring text = TextBetween(Lines(), anchor_, caret_);
        // An empty selection leaves the clipboard untouched.
        if (text.empty() || !OpenClipboard(hwnd_)) return;
        EmptyClipboard();
        // Includes the terminating zero copied from c_str.
        const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
            if (void* p = GlobalLock(memory)) {
                memcpy(p, text.c_str(), bytes);
                GlobalUnlock(memory);
                // After a successful SetClipboardData the clipboard owns the memory; otherwise it
                // is freed here.
                if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
            } else {
                GlobalFree(memory);
            }
        }
        CloseClipboard();
    }

    void SelectAll() {
        anchor_ = {};
        caret_ = EndPos(Lines());
        Invalidate();
    }

    // --- input ----------------------------------------------------------------------------

    bool OnBarPress(POINT p) {
        // The vertical bar is tested first. A press anywhere on a bar takes the focus and is
        // consumed, even where no part is hit.
        for (bool vertical : {true, false}) {
            const ScrollBarLayout layout = vertical ? VerticalLayout() : HorizontalLayout();
            if (!PtInRect(&layout.bar, p)) continue;
            const ScrollPart part = HitTestScrollBar(layout, p);
            SetFocus(hwnd_);
            if (part == ScrollPart::None) return true;
            pressed_ = part;
            pressedVertical_ = vertical;
            lastMouse_ = p;
            SetCapture(hwnd_);
            if (part == ScrollPart::Thumb) {
                drag_ = Drag::Thumb;
                // The grab offset keeps the point of the thumb that was grabbed under the pointer
                // while dragging.
                grabOffset_ = AlongBar(layout, p) - ThumbStart(layout);
            } else {
                drag_ = Drag::Repeat;
                // The first step happens at once; OnRepeat then continues after 350 ms.
                StepPart(vertical, part);
                SetTimer(hwnd_, kRepeatTimer, kRepeatFirstMs, nullptr);
            }
            Invalidate();
            return true;
        }
        // A press in the corner between the bars is consumed without effect.
        RECT corner = ClientRect();
        corner.left = Frame().right;
        corner.top = Frame().bottom;
        return PtInRect(&corner, p) != FALSE;
    }

    // Ending the drag clears the pressed part, stops repeating and releases the capture if held;
    // it does nothing when no drag is active.
    void EndDrag() {
        if (drag_ == Drag::None) return;
        drag_ = Drag::None;
        pressed_ = ScrollPart::None;
        KillTimer(hwnd_, kRepeatTimer);
        if (GetCapture() == hwnd_) ReleaseCapture();
        Invalidate();
    }

    void OnRepeat() {
        if (drag_ == Drag::Repeat) {
            // Setting the same timer again changes it to the 50 ms pace after the first, slower
            // tick.
            SetTimer(hwnd_, kRepeatTimer, kRepeatNextMs, nullptr);
            const ScrollBarLayout layout = pressedVertical_ ? VerticalLayout() : HorizontalLayout();
            // A track keeps paging while the mouse stays on its side of the thumb.
            if (HitTestScrollBar(layout, lastMouse_) == pressed_) StepPart(pressedVertical_, pressed_);
        } else if (drag_ == Drag::Select) {
            // While selecting with the pointer outside the text area, each tick scrolls one line
            // or one average character towards it and moves the caret. The timer runs until
            // EndDrag.
            const RECT area = TextArea();
            if (lastMouse_.y < area.top) ScrollBy(true, -1);
            else if (lastMouse_.y >= area.bottom) ScrollBy(true, 1);
            if (lastMouse_.x < area.left) ScrollBy(false, -charWidth_);
            else if (lastMouse_.x >= area.right) ScrollBy(false, charWidth_);
            caret_ = PosAt(lastMouse_);
            Invalidate();
        }
    }

    void OnMouseMove(POINT p) {
        lastMouse_ = p;
        switch (drag_) {
            case Drag::Select: {
                caret_ = PosAt(p);
                const RECT area = TextArea();
                // The timer starts when the pointer leaves the text area; inside it the ticks only
                // recompute the caret.
                if (!PtInRect(&area, p)) SetTimer(hwnd_, kRepeatTimer, kRepeatNextMs, nullptr);
                Invalidate();
                return;
            }
            case Drag::Thumb: {
                const ScrollBarLayout layout = pressedVertical_ ? VerticalLayout() : HorizontalLayout();
                // Removing the grab offset gives the thumb's wanted start along the track, which
                // is then turned into a scroll position.
                const int offset = AlongBar(layout, p) - TrackStart(layout) - grabOffset_;
                const int pos = PositionForThumb(layout, pressedVertical_ ? v_ : h_, offset);
                if (pressedVertical_)
                    SetVertical(pos);
                else
                    SetHorizontal(pos);
                return;
            }
            case Drag::Repeat:
                return;
            case Drag::None:
                break;
        }
        // Hover highlights change only when the part under the pointer changes, to avoid needless
        // repaints.
        const ScrollPart hotV = HitTestScrollBar(VerticalLayout(), p), hotH = HitTestScrollBar(HorizontalLayout(), p);
        if (hotV != hotVertical_ || hotH != hotHorizontal_) {
            hotVertical_ = hotV;
            hotHorizontal_ = hotH;
            Invalidate();
        }
        // TME_LEAVE fires once, so it is armed again on the first move after each leave.
        if (!trackingLeave_) {
            TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, hwnd_, 0};
            trackingLeave_ = TrackMouseEvent(&tme) != FALSE;
        }
        // Moves are reported to the form only when no drag is running.
        NotifyRoot(hwnd_, ControlEvent::MouseMove);
    }

    void OnWheel(int delta, bool horizontal) {
        // Three lines per notch are used if the setting cannot be read.
        UINT perNotch = 3;
        SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &perNotch, 0);
        // Partial deltas from fine-grained wheels add up. Two deltas of 60 give 0 notches and then
        // 1 notch with nothing left. A delta of −200 gives −1 notch and keeps −80, since integer
        // division truncates.
        wheelRest_ += delta;
        const int notches = wheelRest_ / WHEEL_DELTA;
        wheelRest_ -= notches * WHEEL_DELTA;
        if (!notches) return;
        if (horizontal) {
            // Horizontal scrolling moves three average character widths per notch.
            ScrollBy(false, notches * 3 * charWidth_);
            return;
        }
        // WHEEL_PAGESCROLL means a page per notch, taken as one line less than is visible.
        const int lines = perNotch == WHEEL_PAGESCROLL ? std::max(1, v_.page - 1) : static_cast<int>(perNotch);
        // A positive delta, the wheel turned forward, scrolls towards the top.
        ScrollBy(true, -notches * lines);
    }

    void OnKey(WPARAM key) {
        const bool shift = KeyDown(VK_SHIFT), ctrl = KeyDown(VK_CONTROL);
        const auto& lines = Lines();
        // Ctrl+C and Ctrl+Insert copy and Ctrl+A selects all; other Ctrl keys fall through to the
        // cases below.
        if (ctrl && (key == 'C' || key == VK_INSERT)) return Copy();
        if (ctrl && key == 'A') return SelectAll();
        const int page = std::max(1, v_.page - 1);
        long long lineDelta = 0;
        switch (key) {
            case VK_UP: lineDelta = -1; break;
            case VK_DOWN: lineDelta = 1; break;
            case VK_PRIOR: lineDelta = -page; break;
            case VK_NEXT: lineDelta = page; break;
            case VK_HOME:
            case VK_END: {
                const bool end = key == VK_END;
                // Without Shift, Home and End only scroll to the top or the bottom and the left
                // edge. With Shift they move the caret: with Ctrl to the text's start or end, else
                // to its line's start or end.
                if (!shift) {
                    SetVertical(end ? v_.MaxPos() : 0);
                    SetHorizontal(0);
                    return;
                }
                TextPos c = CaretForKeys();
                if (ctrl)
                    c = end ? EndPos(lines) : TextPos{};
                else
                    c.column = end && c.line < lines.size() ? lines[c.line].size() : 0;
                return MoveCaret(c);
            }
            case VK_LEFT:
            case VK_RIGHT:
                if (shift) return MoveCaret(StepPos(lines, CaretForKeys(), key == VK_RIGHT));
                // Without Shift, Left and Right scroll by an average character and leave the
                // selection alone.
                return ScrollBy(false, key == VK_RIGHT ? charWidth_ : -charWidth_);
            default:
                return;
        }
        // Up, Down, Page Up and Page Down move the caret by lines with Shift, else only scroll.
        if (shift)
            MoveCaret(LinePos(lines, CaretForKeys(), lineDelta));
        else
            ScrollBy(true, static_cast<int>(lineDelta));
    }

    enum class Drag { None, Select, Thumb, Repeat };

    HWND hwnd_;
    COLORREF textColor_;
    HFONT font_ = nullptr;
    // Owned by the view and deleted in the destructor; it keeps the view's font selected for
    // measuring.
    HDC measureDc_ = nullptr;
    const LineStore* lines_ = nullptr;
    size_t counted_ = 0;     // lines whose length and width are counted
    size_t textLength_ = 0;  // of the counted lines joined by CR LF
    int maxWidth_ = 0;       // widest counted line, in pixels
    int lineHeight_ = 12;
    int charWidth_ = 6;
    // Cached widths per 16-bit code unit; widthBlocks_ marks which 256-unit blocks are filled.
    // Both are emptied when the font changes.
    std::vector<unsigned short> charWidths_;
    std::vector<bool> widthBlocks_;
    ScrollRange v_, h_;  // lines; pixels
    TextPos anchor_, caret_;
    Drag drag_ = Drag::None;
    ScrollPart pressed_ = ScrollPart::None;
    bool pressedVertical_ = true;
    // The distance from the thumb's start to the point that was grabbed.
    int grabOffset_ = 0;
    POINT lastMouse_{};
    ScrollPart hotVertical_ = ScrollPart::None, hotHorizontal_ = ScrollPart::None;
    bool trackingLeave_ = false;
    // The wheel delta left over, less than a notch.
    int wheelRest_ = 0;
    ULONGLONG lastPaint_ = 0;
    ULONGLONG pendingSince_ = 0;  // the first unpainted append; 0: none
    bool paintTimer_ = false;
};

LRESULT LogView::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_GETTEXTLENGTH:
            // The length of the lines joined by CR LF, counting any lines appended since the last
            // count.
            CountNewLines();
            return static_cast<LRESULT>(textLength_);
        case WM_GETTEXT: {
            auto* out = reinterpret_cast<wchar_t*>(lParam);
            // wParam is the buffer size including the terminator, so at most wParam − 1 characters
            // are copied before it.
            if (!out || wParam == 0) return 0;
            const size_t n = CopyJoined(Lines(), out, static_cast<size_t>(wParam) - 1);
            out[n] = L'\0';
            return static_cast<LRESULT>(n);
        }
        case WM_SETTEXT:
            return FALSE;  // the text is the owner's lines
        case WM_SETFONT:
            // A new font changes every width and the line height, so everything is measured and
            // counted again. The low word of lParam asks for a repaint.
            font_ = reinterpret_cast<HFONT>(wParam);
            MeasureFont();
            Recount();
            if (LOWORD(lParam)) Invalidate();
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(font_);
        case WM_SIZE:
            UpdateRanges();
            Invalidate();
            return 0;
        case WM_ERASEBKGND:
            // Background erasing is skipped; Paint covers the whole client area.
            return 1;
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_PRINTCLIENT:
            // Paints straight into the given DC, without BeginPaint, after bringing the ranges up
            // to date.
            CountNewLines();
            UpdateRanges();
            Paint(reinterpret_cast<HDC>(wParam), ClientRect());
            return 0;
        case WM_TIMER:
            if (wParam == kPaintTimer) PaintNow();
            else if (wParam == kRepeatTimer) OnRepeat();
            return 0;
        case WM_SETFOCUS: case WM_KILLFOCUS: case WM_ENABLE:
            // The selection colour depends on the focus, and the text colour on being enabled.
            Invalidate();
            return 0;
        case WM_GETDLGCODE:
            // Arrow keys and characters reach the view instead of dialog navigation.
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN: {
            const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // A left press on a bar or the corner ends here, unreported. Right and middle presses
            // count only inside the frame.
            if (msg == WM_LBUTTONDOWN && OnBarPress(p)) return 0;
            const RECT frame = Frame();
            if (msg != WM_LBUTTONDOWN && !PtInRect(&frame, p)) return 0;
            const bool select = msg == WM_LBUTTONDOWN && (wParam & MK_SHIFT);
            // A Shift+left press is not reported to the form. Any other press the form consumes
            // stops here, and right and middle presses stop after the report.
            if (!select && NotifyRoot(hwnd_, ControlEvent::MouseDown)) return 0;
            if (msg != WM_LBUTTONDOWN) return 0;
            SetFocus(hwnd_);
            // A left press starts a new empty selection at the point and captures the mouse for
            // the drag.
            anchor_ = caret_ = PosAt(p);
            lastMouse_ = p;
            drag_ = Drag::Select;
            SetCapture(hwnd_);
            Invalidate();
            return 0;
        }
        case WM_LBUTTONDBLCLK: {
            const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // With CS_DBLCLKS a second quick click arrives as a double click, so the bars treat it
            // as another press.
            if (OnBarPress(p)) return 0;
            NotifyRoot(hwnd_, ControlEvent::DoubleClick);
            return 0;
        }
        case WM_MOUSEMOVE:
            OnMouseMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_MOUSELEAVE:
            trackingLeave_ = false;
            if (hotVertical_ != ScrollPart::None || hotHorizontal_ != ScrollPart::None) {
                hotVertical_ = hotHorizontal_ = ScrollPart::None;
                Invalidate();
            }
            return 0;
        case WM_LBUTTONUP: case WM_RBUTTONUP: case WM_MBUTTONUP:
            // Only the left button ends a drag; every button's release is reported.
            if (msg == WM_LBUTTONUP) EndDrag();
            NotifyRoot(hwnd_, ControlEvent::MouseUp);
            return 0;
        case WM_CAPTURECHANGED:
            // Losing the capture to another window ends any drag; the view's own capture is
            // ignored.
            if (reinterpret_cast<HWND>(lParam) != hwnd_) EndDrag();
            return 0;
        case WM_MOUSEWHEEL:
            // Shift turns the vertical wheel into horizontal scrolling.
            OnWheel(GET_WHEEL_DELTA_WPARAM(wParam), (GET_KEYSTATE_WPARAM(wParam) & MK_SHIFT) != 0);
            return 0;
        case WM_MOUSEHWHEEL:
            // The horizontal wheel's delta is negated before use.
            OnWheel(-GET_WHEEL_DELTA_WPARAM(wParam), true);
            return 0;
        case WM_KEYDOWN:
            OnKey(wParam);
            return 0;
        case WM_COPY:
            Copy();
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd_, msg, wParam, lParam);
}

// Zero until the class is registered; From then refuses every window.
ATOM logViewAtom = 0;  // the registered class

// By the class atom, not the window procedure: a tooltip may have subclassed the view.
LogView* LogView::From(HWND hwnd) {
    if (!hwnd || !logViewAtom || static_cast<ATOM>(GetClassLongPtrW(hwnd, GCW_ATOM)) != logViewAtom) return nullptr;
    return reinterpret_cast<LogView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

struct CreateParams {
    COLORREF text;
};

LRESULT CALLBACK LogViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The view object is created from the CreateParams. Messages before WM_NCCREATE find no
    // pointer and go to DefWindowProcW.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* params = static_cast<CreateParams*>(cs->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new LogView(hwnd, params->text)));
    }
    auto* view = reinterpret_cast<LogView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!view) return DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        // The pointer is cleared before the object is deleted, so no later message or lookup
        // reaches the deleted view.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete view;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    LRESULT result = 0;
    Guarded(hwnd, [&] { result = view->Handle(msg, wParam, lParam); });
    return result;
}

void RegisterLogViewClass() {
    // Registration is tried once per process. A failure leaves the atom at 0, and CreateLogView's
    // CreateWindowExW then fails and raises.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = LogViewProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kLogViewClass;
        logViewAtom = RegisterClassExW(&wc);
        return logViewAtom != 0;
    }();
    (void)registered;
}

}  // namespace

HWND CreateLogView(HWND parent, Box b, HFONT font, COLORREF textColor) {
    RegisterLogViewClass();
    // Read only during WM_NCCREATE inside CreateWindowExW, so a stack object is enough.
    CreateParams params{textColor};
    HWND hwnd = CreateWindowExW(0, kLogViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, b.left, b.top, b.width,
                                b.height, parent, nullptr, GetModuleHandleW(nullptr), &params);
    if (!hwnd) RaiseLastOsError(L"Cannot create control.");
    // The font is set without an immediate repaint; the window paints once it is shown.
    if (font) SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return hwnd;
}

void SetLogViewLines(HWND view, const LineStore* lines) {
    // Windows of any other class are ignored, here and in the functions below.
    if (LogView* v = LogView::From(view)) v->SetLines(lines);
}

void LogViewLinesAppended(HWND view) {
    if (LogView* v = LogView::From(view)) v->Appended();
}

void LogViewLinesChanged(HWND view) {
    if (LogView* v = LogView::From(view)) v->Changed();
}

LogViewState GetLogViewState(HWND view) {
    LogView* v = LogView::From(view);
    // A window of another class gives a default-constructed state.
    return v ? v->State() : LogViewState{};
}

void ScrollLogViewTo(HWND view, int line) {
    if (LogView* v = LogView::From(view)) v->ScrollTo(line);
}

void SelectLogViewText(HWND view, TextPos anchor, TextPos caret) {
    if (LogView* v = LogView::From(view)) v->Select(anchor, caret);
}

}  // namespace qs::skin
