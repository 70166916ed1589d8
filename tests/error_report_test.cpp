/*
 * Checks what the default error report does when a window's message handler raises an operating
 * system error: the failing message produces exactly one dialog whose text carries both the given
 * message and "Code: 5.", the value of ERROR_ACCESS_DENIED. A later message to the same window
 * still gets its handler's answer, so the failure did not end the program or break the window.
 */
#include <gtest/gtest.h>

#include "game_test_support.h"
#include "util/errors.h"
#include "util/window_base.h"

using namespace qs;
using namespace qs::test;

namespace {

constexpr UINT kFail = WM_APP + 1;
constexpr UINT kPing = WM_APP + 2;

// A window whose handler fails the way a platform failure does.
class FailingWindow : public WindowBase {
public:
    FailingWindow() {
        RegisterClassOnce(L"QsFailingWindow", 0, nullptr);
        CreateWindowFor(0, L"QsFailingWindow", L"failing", WS_POPUP, 0, 0, 10, 10, nullptr);
    }

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == kFail) {
            // The last error is set first because RaiseLastOsError reads it; the report's "Code:
            // 5." comes from here.
            SetLastError(ERROR_ACCESS_DENIED);
            RaiseLastOsError(L"Cannot create file \"Quillsync - Статус.txt\".");
        }
        if (msg == kPing) return 42;
        return DefaultProc(msg, wParam, lParam);
    }
};

}  // namespace

TEST(DefaultErrorReport, ShowsTheErrorTextAndTheProgramGoesOn) {
    FailingWindow window;
    DialogAnswerer answerer;
    SendMessageW(window.Handle(), kFail, 0, 0);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    bool found = false;
    for (const auto& text : answerer.Seen()[0].texts)
        if (text.find(L"Cannot create file \"Quillsync - Статус.txt\".") != std::wstring::npos &&
            text.find(L"Code: 5.") != std::wstring::npos)
            found = true;
    EXPECT_TRUE(found);
    EXPECT_EQ(SendMessageW(window.Handle(), kPing, 0, 0), 42);
}
