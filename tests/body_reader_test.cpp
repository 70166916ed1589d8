// The body's read loop, driven by a stand-in source on a clock of its own: what it hands on, when
// it stops for a cancel, and when a slow body is a stall.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "net/body_reader.h"

using namespace qs;
using namespace qs::net;

namespace {

// Delivers `size` bytes (a counting pattern) in pieces of `piece` bytes, one piece every
// `everyMs` of the stand-in clock. Like the platform under Wine it tells what is there without
// waiting (at most `availableCap`: the platform's own buffer); a read waits until it has all it
// asked for, or the end.
class PacedSource : public BodySource {
public:
    PacedSource(size_t size, DWORD piece, ULONGLONG everyMs, ULONGLONG& clock, DWORD availableCap = 0xFFFFFFFF)
        : size_(size), piece_(piece), everyMs_(everyMs), clock_(clock), cap_(availableCap) {}

    bool Available(DWORD& available) override {
        ++looks;
        available = ready_ < cap_ ? ready_ : cap_;
        told_ = available;
        return true;
    }
    bool Read(char* buffer, DWORD size, DWORD& read) override {
        ++reads;
        // Asked for more than is there: the one byte that waits for the next piece.
        if (size > told_ && !(told_ == 0 && size == 1)) askedBeyondAvailable = true;
        read = 0;
        while (read < size && sent_ < size_) {
            if (ready_ == 0) {
                clock_ += everyMs_;
                ready_ = static_cast<DWORD>(size_ - sent_ < piece_ ? size_ - sent_ : piece_);
            }
            const DWORD take = size - read < ready_ ? size - read : ready_;
            for (DWORD i = 0; i < take; ++i) buffer[read + i] = static_cast<char>((sent_ + i) & 0xFF);
            sent_ += take;
            ready_ -= take;
            read += take;
        }
        return true;
    }
    DWORD Error() const override { return 0; }

    int reads = 0;
    int looks = 0;  // calls of Available
    bool askedBeyondAvailable = false;

private:
    size_t size_, sent_ = 0;
    DWORD piece_, ready_ = 0, told_ = 0;
    ULONGLONG everyMs_;
    ULONGLONG& clock_;
    DWORD cap_;
};

struct Stored {
    std::vector<DWORD> steps;  // the size of every step handed on
    std::string bytes;
};

BodyReadHooks HooksFor(Stored& stored, ULONGLONG& clock, std::function<bool()> cancelled = [] { return false; }) {
    BodyReadHooks hooks;
    hooks.store = [&stored](const char* bytes, DWORD n) {
        stored.steps.push_back(n);
        stored.bytes.append(bytes, n);
        return true;
    };
    hooks.cancelled = std::move(cancelled);
    hooks.now = [&clock] { return clock; };
    return hooks;
}

std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i & 0xFF);
    return s;
}

}  // namespace

// Bytes that arrive one at a time are handed on one at a time, each as soon as it is there, and
// no read asks for more than has arrived (a read asked for more would wait for all of it).
TEST(ReadBody, EveryByteIsHandedOnAsItArrives) {
    ULONGLONG clock = 0;
    PacedSource source(300, 1, 10, clock);
    Stored stored;
    char buffer[4096];
    EXPECT_EQ(ReadBody(source, buffer, sizeof(buffer), HooksFor(stored, clock), StallRule{}), BodyEnd::Complete);
    EXPECT_EQ(stored.steps, std::vector<DWORD>(300, 1));
    EXPECT_EQ(stored.bytes, Pattern(300));
    EXPECT_FALSE(source.askedBeyondAvailable);
}

// Much at once is read in steps as large as the buffer.
TEST(ReadBody, MuchAtOnceIsReadInBufferSizedSteps) {
    ULONGLONG clock = 0;
    PacedSource source(10000, 5000, 1, clock);
    Stored stored;
    char buffer[4096];
    EXPECT_EQ(ReadBody(source, buffer, sizeof(buffer), HooksFor(stored, clock), StallRule{}), BodyEnd::Complete);
    // The first byte of each piece is the one that waited for it.
    EXPECT_EQ(stored.steps, (std::vector<DWORD>{1, 4096, 903, 1, 4096, 903}));
    EXPECT_EQ(stored.bytes, Pattern(10000));
    EXPECT_FALSE(source.askedBeyondAvailable);
}

// A fast line (the platform's buffer full at every look, as Wine's 8 KiB are) is read in steps
// larger than what is there, growing with the line's pace, one call per step once the line keeps
// up; a line that slows down goes back to reading what is there.
TEST(ReadBody, AFastLineIsReadInLargeSteps) {
    struct Row {
        const char* name;
        DWORD piece;
        ULONGLONG everyMs;
        DWORD largestStepAtLeast, lastStepAtMost;
        int looksAtMost;  // calls that ask what is there (-1: not counted)
    };
    const Row rows[] = {
        {"256 KiB every millisecond", 256 * 1024, 1, 1024 * 1024, 1024 * 1024, 3},
        {"16 KiB every two seconds", 16 * 1024, 2000, 64 * 1024, 8192, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ULONGLONG clock = 0;
        PacedSource source(4 * 1024 * 1024, row.piece, row.everyMs, clock, 8192);
        Stored stored;
        std::vector<char> buffer(1024 * 1024);
        EXPECT_EQ(ReadBody(source, buffer.data(), static_cast<DWORD>(buffer.size()), HooksFor(stored, clock), StallRule{}),
                  BodyEnd::Complete);
        EXPECT_EQ(stored.bytes, Pattern(4 * 1024 * 1024));
        DWORD largest = 0;
        for (DWORD step : stored.steps) largest = step > largest ? step : largest;
        EXPECT_GE(largest, row.largestStepAtLeast);
        EXPECT_LE(stored.steps.back(), row.lastStepAtMost);
        if (row.looksAtMost >= 0) {
            EXPECT_LE(source.looks, row.looksAtMost);
        }
    }
}

// A cancel ends the body between two bytes: nothing more is read.
TEST(ReadBody, ACancelEndsItBetweenBytes) {
    ULONGLONG clock = 0;
    PacedSource source(300, 1, 10, clock);
    Stored stored;
    char buffer[64];
    const BodyEnd end = ReadBody(source, buffer, sizeof(buffer),
                                 HooksFor(stored, clock, [&stored] { return stored.bytes.size() == 5; }), StallRule{});
    EXPECT_EQ(end, BodyEnd::Cancelled);
    EXPECT_EQ(stored.bytes, Pattern(5));
    EXPECT_EQ(source.reads, 5);
}

// Fewer than 1 KiB within 30 s is a stall, whatever few bytes came; a slow but steady line is not.
TEST(ReadBody, ATrickleIsAStall) {
    struct Row {
        const char* name;
        size_t size;
        DWORD piece;
        ULONGLONG everyMs;
        BodyEnd end;
        size_t storedAtMost;
    };
    const Row rows[] = {
        {"one byte every 15 s", 1000, 1, 15000, BodyEnd::Stalled, 2},
        {"one byte every 25 s", 1000, 1, 25000, BodyEnd::Stalled, 2},
        {"1023 bytes every 30 s", 100000, 1023, 30000, BodyEnd::Stalled, 1023},
        {"1 KiB every 29 s", 20 * 1024, 1024, 29000, BodyEnd::Complete, 20 * 1024},
        {"4 KiB/s for ten minutes", 600 * 4096, 1024, 250, BodyEnd::Complete, 600 * 4096},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ULONGLONG clock = 0;
        PacedSource source(row.size, row.piece, row.everyMs, clock);
        Stored stored;
        std::vector<char> buffer(65536);
        EXPECT_EQ(ReadBody(source, buffer.data(), static_cast<DWORD>(buffer.size()), HooksFor(stored, clock), StallRule{}),
                  row.end);
        EXPECT_LE(stored.bytes.size(), row.storedAtMost);
        if (row.end == BodyEnd::Complete) EXPECT_EQ(stored.bytes, Pattern(row.size));
        // A stall is noticed within the window after the body started (plus one step at most).
        if (row.end == BodyEnd::Stalled) EXPECT_LE(clock, StallRule{}.windowMs + row.everyMs);
    }
}
