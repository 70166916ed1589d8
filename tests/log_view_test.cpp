// The plain parts of the log view: its scroll bars' geometry and the text between positions.
#include <gtest/gtest.h>

#include "skin/line_store.h"
#include "skin/scroll_bar.h"
#include "skin/text_lines.h"

using namespace qs::skin;

namespace {
const std::vector<std::wstring> kLines = {L"first", L"", L"Строка три", L"end"};
}

TEST(ScrollBar, ThumbSizeAndPlaceFollowTheRange) {
    // A vertical bar 17 wide, 117 high: arrows of 17, a track of 83.
    const RECT bar{100, 0, 117, 117};
    struct Row {
        const char* name;
        ScrollRange range;
        int thumbTop, thumbBottom;  // 0, 0: no thumb
    } rows[] = {
        {"content fits: no thumb", {10, 17, 0}, 0, 0},
        {"content exactly fits: no thumb", {17, 17, 0}, 0, 0},
        {"half in sight, at the top", {34, 17, 0}, 17, 17 + 41},
        {"half in sight, at the end", {34, 17, 17}, 100 - 41, 100},
        {"a huge text keeps a thumb that can be taken", {100000, 17, 0}, 17, 17 + kMinThumbLength},
        {"a huge text at its end", {100000, 17, 100000 - 17}, 100 - kMinThumbLength, 100},
        {"a position past the end counts as the end", {34, 17, 500}, 100 - 41, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ScrollBarLayout l = LayoutScrollBar(bar, true, row.range);
        EXPECT_EQ(l.backArrow.top, 0);
        EXPECT_EQ(l.backArrow.bottom, 17);
        EXPECT_EQ(l.forwardArrow.top, 100);
        EXPECT_EQ(l.thumb.top, row.thumbTop);
        EXPECT_EQ(l.thumb.bottom, row.thumbBottom);
    }
}

TEST(ScrollBar, HitTestingAndDraggingTheThumb) {
    const RECT bar{0, 200, 300, 217};  // horizontal: arrows 17 wide, track 266
    const ScrollRange range{1000, 250, 375};
    const ScrollBarLayout l = LayoutScrollBar(bar, false, range);
    ASSERT_FALSE(IsRectEmpty(&l.thumb));
    const int mid = 208;
    EXPECT_EQ(HitTestScrollBar(l, {5, mid}), ScrollPart::BackArrow);
    EXPECT_EQ(HitTestScrollBar(l, {295, mid}), ScrollPart::ForwardArrow);
    EXPECT_EQ(HitTestScrollBar(l, {l.thumb.left - 1, mid}), ScrollPart::BackTrack);
    EXPECT_EQ(HitTestScrollBar(l, {l.thumb.left, mid}), ScrollPart::Thumb);
    EXPECT_EQ(HitTestScrollBar(l, {l.thumb.right, mid}), ScrollPart::ForwardTrack);
    EXPECT_EQ(HitTestScrollBar(l, {150, 199}), ScrollPart::None);
    // The thumb put back where it stands keeps the position; at either end of the track it
    // gives the first and the last position, and beyond them it stays there.
    const int offset = l.thumb.left - l.track.left;
    EXPECT_EQ(PositionForThumb(l, range, offset), 375);
    EXPECT_EQ(PositionForThumb(l, range, 0), 0);
    EXPECT_EQ(PositionForThumb(l, range, -40), 0);
    const int room = (l.track.right - l.track.left) - (l.thumb.right - l.thumb.left);
    EXPECT_EQ(PositionForThumb(l, range, room), range.MaxPos());
    EXPECT_EQ(PositionForThumb(l, range, room + 40), range.MaxPos());
}

TEST(TextLines, JoinedTextAndTheTextBetweenTwoPositions) {
    EXPECT_EQ(JoinedLength(kLines), 5u + 0 + 10 + 3 + 3 * 2);
    EXPECT_EQ(JoinedLength({}), 0u);
    std::wstring all(JoinedLength(kLines), L'?');
    EXPECT_EQ(CopyJoined(kLines, all.data(), all.size()), all.size());
    EXPECT_EQ(all, L"first\r\n\r\nСтрока три\r\nend");
    wchar_t shortBuffer[7];
    ASSERT_EQ(CopyJoined(kLines, shortBuffer, 7), 7u);  // cut inside the line break
    EXPECT_EQ(std::wstring(shortBuffer, 7), L"first\r\n");

    struct Row {
        const char* name;
        TextPos a, b;
        std::wstring text;
    } rows[] = {
        {"nothing", {2, 3}, {2, 3}, L""},
        {"inside one line", {2, 0}, {2, 6}, L"Строка"},
        {"either order", {2, 6}, {2, 0}, L"Строка"},
        {"over the empty line", {0, 3}, {2, 3}, L"st\r\n\r\nСтр"},
        {"a whole line with its break", {0, 0}, {1, 0}, L"first\r\n"},
        {"everything", {0, 0}, {3, 3}, L"first\r\n\r\nСтрока три\r\nend"},
        {"positions beyond the text are taken to its end", {3, 1}, {9, 99}, L"nd"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TextBetween(kLines, row.a, row.b), row.text);
    }
}

TEST(TextLines, CaretSteps) {
    EXPECT_EQ(StepPos(kLines, {0, 5}, true), (TextPos{1, 0}));
    EXPECT_EQ(StepPos(kLines, {1, 0}, true), (TextPos{2, 0}));
    EXPECT_EQ(StepPos(kLines, {2, 0}, false), (TextPos{1, 0}));
    EXPECT_EQ(StepPos(kLines, {1, 0}, false), (TextPos{0, 5}));
    EXPECT_EQ(StepPos(kLines, {0, 0}, false), (TextPos{0, 0}));
    EXPECT_EQ(StepPos(kLines, {3, 3}, true), (TextPos{3, 3}));
    EXPECT_EQ(LinePos(kLines, {2, 8}, -1), (TextPos{1, 0}));
    EXPECT_EQ(LinePos(kLines, {2, 8}, 1), (TextPos{3, 3}));
    EXPECT_EQ(LinePos(kLines, {2, 8}, -100), (TextPos{0, 5}));
    EXPECT_EQ(EndPos(kLines), (TextPos{3, 3}));
    EXPECT_EQ(EndPos({}), (TextPos{}));
}

// The log's compact store gives back every line as appended, across its blocks, with a line
// longer than a block in a block of its own, and after lines were taken off the end; the text
// functions read it as they read a vector of the same lines.
TEST(LineStore, KeepsEveryLineAcrossBlocks) {
    LineStore store;
    std::vector<std::wstring> expected;
    auto add = [&](const std::wstring& line) {
        store.push_back(line);
        expected.push_back(line);
    };
    for (int i = 0; i < 5000; ++i) add(L"* Отсутствует мод: check" + std::to_wstring(i) + L".jar");
    add(L"");
    add(std::wstring(200000, L'x'));  // longer than a block
    add(L"after the long line");
    EXPECT_EQ(store.ToVector(), expected);
    for (int i = 0; i < 3; ++i) {
        store.pop_back();
        expected.pop_back();
    }
    add(L"appended after removals");
    ASSERT_EQ(store.size(), expected.size());
    EXPECT_EQ(store.ToVector(), expected);
    EXPECT_EQ(store.back(), L"appended after removals");
    EXPECT_EQ(JoinedLength(store), JoinedLength(expected));
    EXPECT_EQ(TextBetween(store, {4998, 3}, {5000, 7}), TextBetween(expected, {4998, 3}, {5000, 7}));
    EXPECT_EQ(EndPos(store), EndPos(expected));
    while (!store.empty()) store.pop_back();
    store.push_back(L"first again");
    EXPECT_EQ(store.ToVector(), std::vector<std::wstring>{L"first again"});
}
