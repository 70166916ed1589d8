/*
 * Checks the control animation from outside. AnimationStep's rounding of one tick's step is tested
 * on its own. Whole requests are made with AnimateControl on children of a 2000-pixel popup host
 * and advanced one tick at a time with PumpAnimationTick. Before each test the fixture starts the
 * application and makes its window the animation owner; afterwards it cancels what is left and
 * destroys the host. The tests pin the queue's rules: requests run one at a time and in order, a
 * new request cuts short only a running one whose task it contains, and a refusing or destroyed
 * control does not hold the queue.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "game_test_support.h"
#include "ui/animation.h"
#include "ui/application.h"

using namespace qs;
using namespace qs::test;

namespace {

// A child that never grows taller than 200 pixels, whatever it is told.
LRESULT CALLBACK RefusingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_WINDOWPOSCHANGING) {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        // Only a move that changes the size is trimmed, so a target height above 200 is never
        // reached and only the refusal limit can end such a request.
        if (!(pos->flags & SWP_NOSIZE) && pos->cy > 200) pos->cy = 200;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::Instance().Initialize(L"Brevalo Update");
        SetAnimationOwner(Application::Instance().Window());
        WNDCLASSW wc{};
        wc.lpfnWndProc = RefusingProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QsRefusingBox";
        // The class outlives each test in this process, so every registration after the first
        // fails and is ignored; the first one still serves.
        RegisterClassW(&wc);
        // Large enough that every target below fits; children are placed in its client
        // coordinates.
        host_ = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP | WS_VISIBLE, 0, 0, 2000, 2000, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(host_, nullptr);
    }
    void TearDown() override {
        CancelAnimations();
        DestroyWindow(host_);
    }
    HWND Child(int left, int top, int width, int height, const wchar_t* cls = L"STATIC") {
        HWND h = CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE, left, top, width, height, host_, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        EXPECT_NE(h, nullptr);
        return h;
    }
    static void ExpectBounds(HWND h, int left, int top, int width, int height) {
        RECT r = BoundsOf(h);
        EXPECT_EQ(r.left, left);
        EXPECT_EQ(r.top, top);
        EXPECT_EQ(r.right - r.left, width);
        EXPECT_EQ(r.bottom - r.top, height);
    }
    HWND host_ = nullptr;
};

}  // namespace

TEST(AnimationStep, MovesAFractionOfTheDistanceRoundedHalfToEvenAtLeastOne) {
    struct Row {
        int current, target;
        double multiplier;
        int expected;
    };
    // The step is the distance times the multiplier, rounded to nearest with halves to even, at
    // least 1, taken toward the target: 133 to 294 at 0.2 gives 161 x 0.2 = 32.2, a step of 32 and
    // 165. The far-end rows span distances up to 4294967295, more than an int holds.
    const Row rows[] = {
        {133, 294, 0.2, 165},  // 32.2
        {294, 133, 0.2, 262},  // shrinking
        {292, 294, 0.2, 293},  // 0.4 rounds to 0, raised to 1
        {281, 294, 0.2, 284},  // 2.6 rounds to 3
        {0, 5, 0.5, 2},        // 2.5 goes to the even 2
        {0, 7, 0.5, 4},        // 3.5 goes to the even 4
        {10, 0, 0.5, 5},
        {100, 400, 1.0, 400},
        {100, 1600, 0.001, 102},  // 1.5 goes to 2
        {100, 1599, 0.001, 101},
        {-50, 50, 0.2, -30},
        // Products just below a half, which a double would round up to the half and then to even:
        // the extended product stays below it.
        {0, 50, 0.03, 1},       // 1.4999999999999999445, a double says 1.5 and 2
        {294, 36, 0.03, 286},   // the closing collapse: 294, 286, 279 (not 278)
        {286, 36, 0.03, 279},
        {0, 250, 0.03, 7},
        {0, 500, 0.001, 1},     // 0.50000000000000001041 (a double: 0.5, then 0, raised to 1)
        {0, 2500, 0.001, 3},
        {0, 25, 0.1, 3},
        {0, 5, 0.3, 1},
        {0, 5, 0.7, 3},
        {0, 10, 0.15, 1},
        {0, 50, 0.05, 3},
        // Far ends of the range.
        {INT_MIN, INT_MAX, 1.0, INT_MAX},
        {INT_MAX, INT_MIN, 0.5, -1},  // 2147483647.5 goes to the even 2147483648
        {INT_MIN, INT_MAX, 0.001, INT_MIN + 4294967},
        {0, 1000, 5e-324, 1},        // the smallest multiplier: a step of 1
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.current << " -> " << row.target << " x " << row.multiplier);
        EXPECT_EQ(AnimationStep(row.current, row.target, row.multiplier), row.expected);
    }
    // Above 1 becomes 1.0, zero and negatives become 0.001, and a value inside the range stays as
    // it is.
    EXPECT_EQ(ClampMultiplier(5), 1.0);
    EXPECT_EQ(ClampMultiplier(0), 0.001);
    EXPECT_EQ(ClampMultiplier(-3), 0.001);
    EXPECT_EQ(ClampMultiplier(0.2), 0.2);
}

// The step is the product in extended precision: with a compiler whose long double has a 64-bit
// mantissa (MinGW, clang for MinGW) the integer arithmetic must give what that type gives, over
// every distance a screen can have and many multipliers.
TEST(AnimationStep, IntegerArithmeticGivesTheExtendedPrecisionResult) {
    // Without that type there is nothing exact to compare against, so the test is skipped rather
    // than checked against a double.
    if constexpr (std::numeric_limits<long double>::digits != 64) {
        GTEST_SKIP() << "no 64-bit-mantissa long double to compare with here";
    } else {
        std::vector<double> multipliers = {0.001, 0.03, 0.2, 0.5, 1.0,  0.1, 0.3, 0.7,
                                           0.15,  0.05, 0.999, std::nextafter(0.001, 1.0)};
        // A fixed seed gives the same multipliers and distances on every run, so a failure can be
        // repeated.
        std::mt19937_64 random(12);
        std::uniform_real_distribution<double> fraction(0.001, 1.0);
        for (int i = 0; i < 40; ++i) multipliers.push_back(fraction(random));
        std::vector<long long> distances;
        for (long long d = 1; d <= 10000; ++d) distances.push_back(d);
        // From 1 to 4294967295, the distance from INT_MIN to INT_MAX.
        for (int i = 0; i < 2000; ++i) distances.push_back(static_cast<long long>(random() % 4294967295u) + 1);
        int failures = 0;
        for (double m : multipliers) {
            for (long long d : distances) {
                long double product = static_cast<long double>(d) * static_cast<long double>(m);
                long long expected = std::llrintl(product);  // to nearest, halves to even
                // AnimationStep never moves less than one pixel, so the reference is raised the
                // same way.
                if (expected < 1) expected = 1;
                // Starting at INT_MIN makes the step the new position minus INT_MIN, taken in long
                // long so the difference does not overflow.
                const long long got =
                    static_cast<long long>(AnimationStep(INT_MIN, static_cast<int>(INT_MIN + d), m)) - INT_MIN;
                if (got != expected) {
                    ADD_FAILURE() << d << " x " << m << ": " << got << ", extended precision gives " << expected;
                    // Stops at the 21st mismatch so that a systematic error does not flood the
                    // output.
                    if (++failures > 20) return;
                }
            }
        }
    }
}

TEST_F(AnimationTest, HeightFollowsTheWorkedExampleAndTheTimerStopsOnArrival) {
    HWND box = Child(10, 20, 100, 133);
    EXPECT_FALSE(AnimationBusy());
    AnimateControl(box, kKeep, kKeep, kKeep, 294, 0.2, L"size");
    EXPECT_TRUE(AnimationBusy());
    // Each tick moves a fifth of what remains: 294 - 165 = 129, and 129 x 0.2 = 25.8 rounds to 26,
    // giving 191. From 292 on, the rounded step is 0 and is raised to 1.
    const int heights[] = {165, 191, 212, 228, 241, 252, 260, 267, 272, 276, 280,
                           283, 285, 287, 288, 289, 290, 291, 292, 293, 294};
    for (size_t i = 0; i < std::size(heights); ++i) {
        SCOPED_TRACE(testing::Message() << "tick " << i + 1);
        ASSERT_TRUE(PumpAnimationTick());
        ExpectBounds(box, 10, 20, 100, heights[i]);
        // Busy until the tick on which the request arrives, not after it.
        EXPECT_EQ(AnimationBusy(), i + 1 < std::size(heights));
    }
    EXPECT_EQ(AnimationTask(), L"size");
    // No tick within 100 ms after arrival shows that the timer has stopped.
    EXPECT_FALSE(PumpAnimationTick(100));
}

TEST_F(AnimationTest, MultiplierIsClampedToItsBounds) {
    struct Row {
        double multiplier;
        int targetHeight;
        int ticks;
        int expectedHeight;
    };
    const Row rows[] = {
        {5.0, 400, 1, 400},   // behaves as 1.0
        {1.0, 400, 1, 400},
        {0.0, 400, 3, 103},   // behaves as 0.001: one pixel a tick
        {-2.0, 400, 3, 103},
        {0.0004, 400, 2, 102},
        {0.0, 1700, 1, 102},  // 1600 x 0.001 = 1.6
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.multiplier);
        HWND box = Child(0, 0, 50, 100);
        AnimateControl(box, kKeep, kKeep, kKeep, row.targetHeight, row.multiplier, L"size");
        for (int i = 0; i < row.ticks; ++i) ASSERT_TRUE(PumpAnimationTick());
        EXPECT_EQ(HeightOf(box), row.expectedHeight);
        // Clears an unfinished request before its box goes, so each row starts with an empty
        // queue.
        CancelAnimations();
        DestroyWindow(box);
    }
}

TEST_F(AnimationTest, UnchangedCoordinatesAndReachedTargetsFinishOnTheFirstTick) {
    struct Row {
        const char* name;
        int left, top, width, height;
        RECT expected;  // left, top, width, height after the first tick
    };
    const Row rows[] = {
        {"all 9999", kKeep, kKeep, kKeep, kKeep, {30, 40, 100, 50}},
        {"the current bounds", 30, 40, 100, 50, {30, 40, 100, 50}},
        {"width only", kKeep, kKeep, 200, kKeep, {30, 40, 200, 50}},
        {"left and top only", 5, 6, kKeep, kKeep, {5, 6, 100, 50}},
        {"all four", 1, 2, 3, 4, {1, 2, 3, 4}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HWND box = Child(30, 40, 100, 50);
        // At multiplier 1.0 each changed coordinate arrives in one step; coordinates that already
        // match need no step.
        AnimateControl(box, row.left, row.top, row.width, row.height, 1.0, L"size");
        ASSERT_TRUE(PumpAnimationTick());
        // expected holds width and height in right and bottom, so they are passed as sizes, not
        // edges.
        ExpectBounds(box, row.expected.left, row.expected.top, row.expected.right, row.expected.bottom);
        EXPECT_FALSE(AnimationBusy());
        DestroyWindow(box);
    }
}

TEST_F(AnimationTest, ANewRequestCutsShortARunningOneOnlyWhenItsTaskContainsTheRunningTask) {
    struct Row {
        const wchar_t* running;
        const wchar_t* queued;
        bool cutsShort;
    };
    // Cutting short needs the new task to contain the running one. resize-all contains size, but
    // size does not contain CopyTL, and the match is case-sensitive (Size is not size).
    const Row rows[] = {
        {L"size", L"size", true},       {L"CopyTL", L"CopyTL", true},   {L"size", L"CopyTL", false},
        {L"CopyTL", L"size", false},    {L"Closing", L"size", false},   {L"size", L"Closing", false},
        {L"size", L"resize-all", true}, {L"Size", L"size", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::string(row.running, row.running + wcslen(row.running)) << " then "
                                        << std::string(row.queued, row.queued + wcslen(row.queued)));
        HWND first = Child(0, 0, 100, 133);
        HWND second = Child(200, 0, 100, 50);
        AnimateControl(first, kKeep, kKeep, kKeep, 294, 0.2, row.running);
        ASSERT_TRUE(PumpAnimationTick());
        // The first box is at 191 after two ticks, as in the worked example.
        ASSERT_TRUE(PumpAnimationTick());
        ASSERT_EQ(HeightOf(first), 191);
        // Width 100 to 300 at 0.2: 200 x 0.2 = 40, so its first step gives 140.
        AnimateControl(second, kKeep, kKeep, 300, kKeep, 0.2, row.queued);
        ASSERT_TRUE(PumpAnimationTick());
        if (row.cutsShort) {
            // The running request stops where it is; the new one starts at once.
            EXPECT_EQ(HeightOf(first), 191);
            EXPECT_EQ(WidthOf(second), 140);
        } else {
            // The new request waits until the running one has arrived, and starts on the tick after.
            EXPECT_EQ(HeightOf(first), 212);
            EXPECT_EQ(WidthOf(second), 100);
            // Ticks 4 to 21 take the first box to 294, the worked example's last height; the
            // second box has still not moved.
            for (int tick = 4; tick <= 21; ++tick) ASSERT_TRUE(PumpAnimationTick());
            EXPECT_EQ(HeightOf(first), 294);
            EXPECT_EQ(WidthOf(second), 100);
            ASSERT_TRUE(PumpAnimationTick());
            EXPECT_EQ(WidthOf(second), 140);
        }
        EXPECT_EQ(AnimationTask(), row.queued);
        ASSERT_TRUE(PumpUntilAnimationsEnd());
        EXPECT_EQ(WidthOf(second), 300);
        // A request that was cut short stays where it stopped and is never resumed.
        EXPECT_EQ(HeightOf(first), row.cutsShort ? 191 : 294);
        DestroyWindow(first);
        DestroyWindow(second);
    }
}

TEST_F(AnimationTest, CancelStopsAtOnceAndDiscardsTheQueue) {
    HWND first = Child(0, 0, 100, 133);
    HWND second = Child(200, 0, 100, 50);
    HWND third = Child(400, 0, 100, 50);
    AnimateControl(first, kKeep, kKeep, kKeep, 294, 0.2, L"size");
    AnimateControl(second, kKeep, kKeep, 300, kKeep, 0.2, L"CopyTL");
    ASSERT_TRUE(PumpAnimationTick());
    // Cancelled after one tick: the first box keeps its first step, 165, and the queued CopyTL
    // request is dropped.
    CancelAnimations();
    EXPECT_FALSE(AnimationBusy());
    // The task name stays that of the request that was running when cancelled.
    EXPECT_EQ(AnimationTask(), L"size");
    EXPECT_FALSE(PumpAnimationTick(100));
    EXPECT_EQ(HeightOf(first), 165);

    // A later request does not bring the discarded ones back.
    AnimateControl(third, kKeep, kKeep, 200, kKeep, 1.0, L"Closing");
    ASSERT_TRUE(PumpUntilAnimationsEnd());
    EXPECT_EQ(WidthOf(third), 200);
    EXPECT_EQ(WidthOf(second), 100);
    EXPECT_EQ(HeightOf(first), 165);
    EXPECT_EQ(AnimationTask(), L"Closing");
}

TEST_F(AnimationTest, RequestsQueuedWhileRunningShareOneTimerAndRunInOrder) {
    HWND a = Child(0, 0, 100, 100);
    HWND b = Child(200, 0, 100, 100);
    // At multiplier 1.0 each request takes exactly one tick, so the order shows tick by tick: a to
    // 110, b to 120, then a to 130.
    AnimateControl(a, kKeep, kKeep, 110, kKeep, 1.0, L"one");
    AnimateControl(b, kKeep, kKeep, 120, kKeep, 1.0, L"two");
    AnimateControl(a, kKeep, kKeep, 130, kKeep, 1.0, L"three");
    ASSERT_TRUE(PumpAnimationTick());
    EXPECT_EQ(WidthOf(a), 110);
    EXPECT_EQ(WidthOf(b), 100);
    EXPECT_TRUE(AnimationBusy());
    ASSERT_TRUE(PumpAnimationTick());
    EXPECT_EQ(WidthOf(b), 120);
    EXPECT_EQ(WidthOf(a), 110);
    ASSERT_TRUE(PumpAnimationTick());
    EXPECT_EQ(WidthOf(a), 130);
    EXPECT_EQ(AnimationTask(), L"three");
    EXPECT_FALSE(AnimationBusy());
}

TEST_F(AnimationTest, AControlThatRefusesItsTargetDoesNotHoldTheQueueForever) {
    HWND stubborn = Child(0, 0, 100, 133, L"QsRefusingBox");
    HWND next = Child(200, 0, 100, 50);
    AnimateControl(stubborn, kKeep, kKeep, kKeep, 294, 0.2, L"size");
    AnimateControl(next, kKeep, kKeep, 150, kKeep, 1.0, L"CopyTL");
    // Measured on the real clock, since the refusal limit is a time and not a count of ticks.
    const DWORD start = GetTickCount();
    PumpFor(500);
    EXPECT_TRUE(AnimationBusy());
    // After 500 ms the box sits at the 200 its procedure allows, and the queued request has not
    // started.
    EXPECT_EQ(HeightOf(stubborn), 200);
    EXPECT_EQ(WidthOf(next), 100);
    ASSERT_TRUE(PumpUntilAnimationsEnd(5000));
    // The queue moved on only once kAnimationRefusalLimitMs had passed since the requests were
    // made.
    EXPECT_GE(GetTickCount() - start, kAnimationRefusalLimitMs);
    EXPECT_EQ(HeightOf(stubborn), 200);
    EXPECT_EQ(WidthOf(next), 150);
}

TEST_F(AnimationTest, AControlDestroyedWhileQueuedIsSkipped) {
    HWND gone = Child(0, 0, 100, 100);
    HWND next = Child(200, 0, 100, 50);
    AnimateControl(gone, kKeep, kKeep, 300, kKeep, 0.2, L"one");
    AnimateControl(next, kKeep, kKeep, 150, kKeep, 1.0, L"two");
    // The box goes while its request is still queued; the queue must skip it and still run the
    // next one.
    DestroyWindow(gone);
    ASSERT_TRUE(PumpUntilAnimationsEnd());
    EXPECT_EQ(WidthOf(next), 150);
}
