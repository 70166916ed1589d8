#pragma once
// A scroll bar that a skinned view draws inside its own client area: where its parts lie, which
// part a point hits, which position a dragged thumb stands for, and its dark look.
#include <windows.h>

namespace qs::skin {

// One axis of a scrolled view, in the view's own units (lines, pixels).
struct ScrollRange {
    int total = 0;  // size of the whole content
    int page = 0;   // size of the part in sight
    int pos = 0;    // first unit in sight

    int MaxPos() const { return total > page ? total - page : 0; }
    bool Scrollable() const { return total > page && page > 0; }
    // Moves pos into 0..MaxPos(); true when it changed.
    bool Clamp();
};

enum class ScrollPart { None, BackArrow, BackTrack, Thumb, ForwardTrack, ForwardArrow };

struct ScrollBarLayout {
    bool vertical = true;
    RECT bar{}, backArrow{}, forwardArrow{}, track{};
    RECT thumb{};  // empty when the range does not scroll
};

// The smallest thumb, so that it can still be taken with the mouse.
constexpr int kMinThumbLength = 12;

ScrollBarLayout LayoutScrollBar(const RECT& bar, bool vertical, const ScrollRange& range);
ScrollPart HitTestScrollBar(const ScrollBarLayout& layout, POINT p);
// The position whose thumb starts `thumbOffset` pixels after the start of the track.
int PositionForThumb(const ScrollBarLayout& layout, const ScrollRange& range, int thumbOffset);
// Where a point lies along the bar's axis (y for a vertical bar, x for a horizontal one).
inline int AlongBar(const ScrollBarLayout& layout, POINT p) { return layout.vertical ? p.y : p.x; }
inline int TrackStart(const ScrollBarLayout& layout) { return layout.vertical ? layout.track.top : layout.track.left; }
inline int ThumbStart(const ScrollBarLayout& layout) { return layout.vertical ? layout.thumb.top : layout.thumb.left; }
inline int ThumbEnd(const ScrollBarLayout& layout) { return layout.vertical ? layout.thumb.bottom : layout.thumb.right; }

// Paints the bar: arrows, track and thumb; `hot` is the part under the mouse, `pressed` the part
// held down. A bar whose range does not scroll shows its arrows dimmed and no thumb.
void PaintScrollBar(HDC dc, const ScrollBarLayout& layout, bool scrollable, ScrollPart hot, ScrollPart pressed);

}  // namespace qs::skin
