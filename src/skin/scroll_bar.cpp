/*
 * Works out a dark scroll bar from its rectangle and a ScrollRange: two square arrows, a track
 * between them, and a thumb sized and placed in proportion to page and position. The layout
 * LayoutScrollBar returns is what HitTestScrollBar, PositionForThumb and PaintScrollBar all read.
 * Its thumb stays empty when the range cannot scroll or the track is shorter than kMinThumbLength,
 * and then track clicks and drags give nothing.
 */
#include "skin/scroll_bar.h"

#include <algorithm>

#include "skin/theme.h"
#include "util/handles.h"

namespace qs::skin {

// Reports whether pos had to move. For example, pos 120 with MaxPos 100 becomes 100 and returns
// true.
bool ScrollRange::Clamp() {
    const int clamped = std::clamp(pos, 0, MaxPos());
    if (clamped == pos) return false;
    pos = clamped;
    return true;
}

ScrollBarLayout LayoutScrollBar(const RECT& bar, bool vertical, const ScrollRange& range) {
    ScrollBarLayout l;
    l.vertical = vertical;
    l.bar = bar;
    const int length = vertical ? bar.bottom - bar.top : bar.right - bar.left;
    const int thickness = vertical ? bar.right - bar.left : bar.bottom - bar.top;
    // Arrows are square; on a bar too short for two squares they share its length.
    const int arrow = std::min(thickness, length / 2);
    const int start = vertical ? bar.top : bar.left;
    const int end = start + length;
    auto span = [&](int from, int to) {
        return vertical ? RECT{bar.left, from, bar.right, to} : RECT{from, bar.top, to, bar.bottom};
    };
    l.backArrow = span(start, start + arrow);
    l.forwardArrow = span(end - arrow, end);
    l.track = span(start + arrow, end - arrow);
    const int trackLength = std::max(0, length - 2 * arrow);
    if (range.Scrollable() && trackLength >= kMinThumbLength) {
        // The thumb is the page's share of the track. For a 200-pixel track, page 50 and total
        // 400, it is 25 pixels, then clamped between the minimum and the whole track.
        const long long wanted = static_cast<long long>(trackLength) * range.page / range.total;
        const int thumbLength = static_cast<int>(std::clamp<long long>(wanted, kMinThumbLength, trackLength));
        const int room = trackLength - thumbLength;
        // The leftover room is split by position: room 175, pos 100 and MaxPos 350 give an offset
        // of 50.
        const int offset =
            range.MaxPos() > 0 ? static_cast<int>(static_cast<long long>(room) * std::clamp(range.pos, 0, range.MaxPos()) / range.MaxPos()) : 0;
        l.thumb = span(start + arrow + offset, start + arrow + offset + thumbLength);
    }
    return l;
}

ScrollPart HitTestScrollBar(const ScrollBarLayout& l, POINT p) {
    if (!PtInRect(&l.bar, p)) return ScrollPart::None;
    if (PtInRect(&l.backArrow, p)) return ScrollPart::BackArrow;
    if (PtInRect(&l.forwardArrow, p)) return ScrollPart::ForwardArrow;
    // With no thumb there is nothing to page, so track hits count as None.
    if (IsRectEmpty(&l.thumb)) return ScrollPart::None;
    if (PtInRect(&l.thumb, p)) return ScrollPart::Thumb;
    // Points before the thumb's start page back; the rest page forward.
    return AlongBar(l, p) < ThumbStart(l) ? ScrollPart::BackTrack : ScrollPart::ForwardTrack;
}

int PositionForThumb(const ScrollBarLayout& l, const ScrollRange& range, int thumbOffset) {
    if (IsRectEmpty(&l.thumb)) return 0;
    const int trackLength = l.vertical ? l.track.bottom - l.track.top : l.track.right - l.track.left;
    const int room = trackLength - (ThumbEnd(l) - ThumbStart(l));
    if (room <= 0) return 0;
    const int offset = std::clamp(thumbOffset, 0, room);
    // Rounded to the nearest position, so that a thumb put back where it was keeps its position.
    return static_cast<int>((static_cast<long long>(offset) * range.MaxPos() + room / 2) / room);
}

namespace {

// A small filled triangle pointing back (up or left) or forward (down or right).
void PaintArrowGlyph(HDC dc, const RECT& r, bool vertical, bool forward, COLORREF color) {
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const int h = 3;  // half the base; the triangle is h + 1 deep
    POINT pts[3];
    if (vertical) {
        // The tip sits 2 pixels past the centre in the arrow's direction, and the base 2 pixels
        // behind it.
        const int tip = forward ? cy + 2 : cy - 2, base = forward ? cy - 2 : cy + 2;
        pts[0] = {cx, tip};
        pts[1] = {cx - h - 1, base};
        pts[2] = {cx + h + 1, base};
    } else {
        const int tip = forward ? cx + 2 : cx - 2, base = forward ? cx - 2 : cx + 2;
        pts[0] = {tip, cy};
        pts[1] = {base, cy - h - 1};
        pts[2] = {base, cy + h + 1};
    }
    // Pen and brush share the color, so the outline matches the fill. Both old objects are
    // selected back before returning.
    PenHandle pen(CreatePen(PS_SOLID, 1, color));
    HGDIOBJ oldPen = SelectObject(dc, pen.get());
    HGDIOBJ oldBrush = SelectObject(dc, Brush(color));
    Polygon(dc, pts, 3);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
}

// A pressed part shows as pressed even while hot.
COLORREF FaceFor(ScrollPart part, ScrollPart hot, ScrollPart pressed, COLORREF normal) {
    if (part == pressed) return color::ButtonPressed;
    if (part == hot) return color::ButtonHot;
    return normal;
}

}  // namespace

void PaintScrollBar(HDC dc, const ScrollBarLayout& l, bool scrollable, ScrollPart hot, ScrollPart pressed) {
    FillRect(dc, &l.bar, Brush(color::Window));
    for (ScrollPart part : {ScrollPart::BackArrow, ScrollPart::ForwardArrow}) {
        const RECT& r = part == ScrollPart::BackArrow ? l.backArrow : l.forwardArrow;
        if (IsRectEmpty(&r)) continue;
        RECT face = r;
        InflateRect(&face, -1, -1);
        // The face is inset 1 pixel. When the range cannot scroll, arrows take the panel color and
        // a dimmed glyph.
        FillRect(dc, &face, Brush(scrollable ? FaceFor(part, hot, pressed, color::ButtonFace) : color::Panel));
        PaintArrowGlyph(dc, r, l.vertical, part == ScrollPart::ForwardArrow,
                        scrollable ? color::Text : color::DisabledText);
    }
    // The track's pressed halves light up a little while they page.
    auto trackPart = [&](ScrollPart part, RECT r) {
        if (part == pressed && !IsRectEmpty(&r)) FillRect(dc, &r, Brush(color::Panel));
    };
    if (!IsRectEmpty(&l.thumb)) {
        // The track is cut at the thumb's edges into the two halves that page.
        RECT back = l.track, forward = l.track;
        if (l.vertical) {
            back.bottom = l.thumb.top;
            forward.top = l.thumb.bottom;
        } else {
            back.right = l.thumb.left;
            forward.left = l.thumb.right;
        }
        trackPart(ScrollPart::BackTrack, back);
        trackPart(ScrollPart::ForwardTrack, forward);
        RECT thumb = l.thumb;
        // The thumb is inset 2 pixels across the bar and 1 along it.
        if (l.vertical)
            InflateRect(&thumb, -2, -1);
        else
            InflateRect(&thumb, -1, -2);
        const COLORREF face = ScrollPart::Thumb == pressed ? color::AccentDark
                              : ScrollPart::Thumb == hot   ? color::ButtonHot
                                                           : color::Border;
        HGDIOBJ oldBrush = SelectObject(dc, Brush(face));
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        // With a null pen GDI fills one pixel short on the right and bottom, so +1 makes the fill
        // reach the inset rectangle's edges.
        RoundRect(dc, thumb.left, thumb.top, thumb.right + 1, thumb.bottom + 1, 4, 4);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
    }
}

}  // namespace qs::skin
