/*
 * Drives the main window with real Win32 messages and checks how it reacts. It grows, collapses
 * and widens with the state of the game folder and with the mouse. The turbo box writes its log
 * entry and saves the settings. Pressing on the window starts the system's move loop, closing
 * fades the window out, and ChangeLayout switches layouts. Each test builds its windows through
 * the GameWindowTest fixture and then pumps messages until a condition holds, because size changes
 * run as timer-driven animations. MoveLoopWatch observes the move loop from inside it, and
 * PumpUntilQuit counts dispatch-timer ticks until WM_QUIT arrives.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include "game_test_support.h"
#include "skin/controls.h"
#include "window_fixture.h"

using namespace qs;
using namespace qs::test;

namespace {

// Joins the lines from index from onward with CRLF between them and no trailing break, so
// {"a","b","c"} with from 1 gives "b\r\nc". A from at or past the end gives an empty string. Tests
// use this to isolate the entries added after a line count they recorded earlier.
std::wstring Joined(const std::vector<std::wstring>& lines, size_t from = 0) {
    std::wstring text;
    for (size_t i = from; i < lines.size(); ++i) {
        if (i > from) text += L"\r\n";
        text += lines[i];
    }
    return text;
}

// Checks the size first so the offset given to compare never underflows. An empty tail always
// matches.
bool EndsWith(const std::wstring& text, const std::wstring& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The expected welcome entry; tests compare it against the end of the joined log, right after the
// time stamp's closing "] ".
const wchar_t kWelcome[] =
    L"   Добро пожаловать :)\r\n   Для начала нажмите «Проверить совместимость»,\r\nа затем «Запуск синхронизации», "
    L"чтобы синхронизировать\r\nваш клиент Minecraft с сервером Brevalo 1.12.2.";
// The entry for turning turbo on; kTurboOff below is the entry for turning it off.
const wchar_t kTurboOn[] = L"Режим турбо снова активен!\r\n   Наслаждайтесь скоростью:)";
const wchar_t kTurboOff[] =
    L"Режим турбо деактивирован.\r\n   Вы уверены что хотите отключить турбо? Этот\r\nрежим активирует пять потоков "
    L"загрузки, что позволяет\r\nускорить загрузку в разы, но тем не менее, если возникают\r\nошибки, то можете "
    L"попробовать его отключить.";

// A main window that never grows taller than the actions height.
LRESULT CALLBACK CapHeight(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    // Only requests that change the size are clamped; pure moves flagged SWP_NOSIZE pass
    // untouched. 294 is the actions height, so a wait for the progress height of 317 can never be
    // satisfied.
    if (msg == WM_WINDOWPOSCHANGING) {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        if (!(pos->flags & SWP_NOSIZE) && pos->cy > 294) pos->cy = 294;
    }
    // Everything else, including the clamped request, goes on to the next handler in the subclass
    // chain.
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

// Watches for the system's move loop on a window from a timer that runs inside it, and ends the
// loop as a released mouse button would.
class MoveLoopWatch {
public:
    // A thread timer with no window keeps firing while the system's modal move loop pumps
    // messages, so Tick runs inside that loop. window_ and saw_ are static because a TIMERPROC
    // gets no pointer to the watch. Constructing a watch resets them, so only the newest watch's
    // window is followed.
    explicit MoveLoopWatch(HWND window) {
        window_ = window;
        saw_ = false;
        timer_ = SetTimer(nullptr, 0, 30, Tick);
    }
    // Killing the timer here keeps Tick from firing into later steps or tests.
    ~MoveLoopWatch() { KillTimer(nullptr, timer_); }
    MoveLoopWatch(const MoveLoopWatch&) = delete;
    MoveLoopWatch& operator=(const MoveLoopWatch&) = delete;
    bool SawTheWindowMoving() const { return saw_; }

private:
    // GUI_INMOVESIZE shows this thread is inside a move or size loop. Posting WM_LBUTTONUP ends
    // that loop as releasing the button would, which lets the SendMessageW that pressed the button
    // return.
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        GUITHREADINFO info{sizeof(info)};
        if (GetGUIThreadInfo(GetCurrentThreadId(), &info) && (info.flags & GUI_INMOVESIZE)) {
            // Once a loop on the watched window is seen, saw_ stays true; a loop on some other
            // window does not set it.
            saw_ = saw_ || info.hwndMoveSize == window_;
            PostMessageW(window_, WM_LBUTTONUP, 0, 0);
        }
    }
    static inline HWND window_ = nullptr;
    static inline bool saw_ = false;
    UINT_PTR timer_ = 0;
};

}  // namespace

class BehaviourTest : public GameWindowTest {
protected:
    std::wstring ValidGame() { return Game(L"Minecraft"); }
    // Sent rather than posted, so the window reacts before the call returns. Tests rely on this to
    // check statusGroup's visibility right after the call.
    void MoveMouseOverActions() { SendMessageW(window->actionsGroup, WM_MOUSEMOVE, 0, MAKELPARAM(200, 150)); }

    // Pumps messages until the application's message loop is told to end, counting dispatchTimer's ticks;
    // afterTick runs after each of them. Returns the number of ticks, or -1 when no end came.
    int PumpUntilQuit(const std::function<void(int tick)>& afterTick, DWORD timeoutMs = 10000) {
        int ticks = 0;
        const DWORD start = GetTickCount();
        for (;;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) return ticks;
                // Decided before dispatch so afterTick runs only for the main window's
                // dispatch-timer ticks. Running afterTick after DispatchMessageW lets it see the
                // state that tick left behind.
                const bool closingTick =
                    msg.message == WM_TIMER && msg.hwnd == window->Handle() && msg.wParam == window->dispatchTimer.id;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
                if (closingTick) afterTick(++ticks);
            }
            // Unsigned subtraction keeps the elapsed time right even if GetTickCount wraps between
            // the two readings.
            if (GetTickCount() - start > timeoutMs) return -1;
            // Sleeps up to 5 ms or until input arrives instead of spinning.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
    }
};

TEST_F(BehaviourTest, ValidFolderAtStartGrowsTheWindowAndAMouseMoveRevealsTheWelcome) {
    WriteSettingsFile({"GameFolder=" + WideToAnsi(ValidGame())});
    CreateWindows(true);
    EXPECT_EQ(OuterWidth(), 406);
    EXPECT_EQ(OuterHeight(), 133);
    // folderCheckTimer turning on marks the end of the start sequence; by then startTimer must be
    // off again.
    ASSERT_TRUE(PumpUntil([&] { return window->folderCheckTimer.enabled; }, 5000));
    EXPECT_FALSE(window->startTimer.enabled);
    EXPECT_TRUE(HasStyle(window->actionsGroup, WS_VISIBLE));
    EXPECT_TRUE(HasStyle(window->TitleItem(0), WS_VISIBLE));
    EXPECT_TRUE(HasStyle(window->TitleItem(1), WS_VISIBLE));
    // After a valid folder the window animates from 133 to the actions height of 294, keeping its
    // width.
    ASSERT_TRUE(PumpUntil([&] { return OuterHeight() == 294 && !AnimationBusy(); }, 5000));
    RECT r = Outer();
    // Centred with integer halves: on a 1920×1080 screen this gives left 960 − 203 = 757 and top
    // 540 − 147 = 393.
    EXPECT_EQ(r.left, ScreenWidth() / 2 - 406 / 2);
    EXPECT_EQ(r.top, ScreenHeight() / 2 - 294 / 2);
    EXPECT_EQ(OuterWidth(), 406);

    // The welcome entry is written at start, while the status panel is still hidden.
    EXPECT_FALSE(HasStyle(window->statusGroup, WS_VISIBLE));
    // The whole log is read from the first line, so the welcome entry must be its only or last
    // entry at this point.
    const std::wstring log = Joined(window->Log().Lines());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), L'[');
    EXPECT_TRUE(EndsWith(log, std::wstring(L"] ") + kWelcome)) << log;
    EXPECT_NE(WindowTextOf(window->statusLogView).find(L"Добро пожаловать :)"), std::wstring::npos);

    // The mouse move shows the status panel at once; the widening to 830 then runs as an animation
    // that keeps the window centred.
    MoveMouseOverActions();
    EXPECT_TRUE(HasStyle(window->statusGroup, WS_VISIBLE));
    ASSERT_TRUE(PumpUntil([&] { return OuterWidth() == 830 && !AnimationBusy(); }, 5000));
    r = Outer();
    EXPECT_EQ(r.left, ScreenWidth() / 2 - 830 / 2);
    EXPECT_EQ(r.top, ScreenHeight() / 2 - 294 / 2);
    EXPECT_EQ(OuterHeight(), 294);
    EXPECT_TRUE(IsWindowVisible(window->statusLogView));
}

TEST_F(BehaviourTest, InvalidFolderAtStartKeepsTheWindowCompact) {
    // A path under the games root that holds no game, so validation fails.
    WriteSettingsFile({"GameFolder=" + WideToAnsi(*games / L"nothing here")});
    CreateWindows(true);
    ASSERT_TRUE(PumpUntil([&] { return window->folderCheckTimer.enabled; }, 5000));
    EXPECT_EQ(WindowTextOf(window->folderStateLabel), L"Неправильный путь к папке с игрой!");
    EXPECT_FALSE(HasStyle(window->actionsGroup, WS_VISIBLE));
    EXPECT_FALSE(HasStyle(window->TitleItem(0), WS_VISIBLE));
    EXPECT_FALSE(HasStyle(window->TitleItem(1), WS_VISIBLE));
    EXPECT_FALSE(AnimationBusy());
    // By then folderCheckTimer's 1000 ms interval has passed at least once.
    PumpFor(1200);  // a validation pass by folderCheckTimer changes nothing either
    EXPECT_EQ(OuterWidth(), 406);
    EXPECT_EQ(OuterHeight(), 133);
}

TEST_F(BehaviourTest, AFolderThatBreaksLaterCollapsesTheWindowOnTheNextPass) {
    const std::wstring game = ValidGame();
    WriteSettingsFile({"GameFolder=" + WideToAnsi(game)});
    CreateWindows(true);
    ASSERT_TRUE(PumpUntil([&] { return OuterHeight() == 294 && !AnimationBusy(); }, 5000));
    MoveMouseOverActions();
    ASSERT_TRUE(PumpUntil([&] { return OuterWidth() == 830 && !AnimationBusy(); }, 5000));
    // Taking the assets folder away makes the next folderCheckTimer pass fail. The window then
    // collapses to the compact size, both from the wide layout and from the actions height.
    RemoveTree(game + L"\\assets");
    ASSERT_TRUE(PumpUntil([&] { return OuterWidth() == 406 && OuterHeight() == 133; }, 5000));
    EXPECT_EQ(WindowTextOf(window->folderStateLabel), L"Отсутствует нужная версия!");
    EXPECT_FALSE(HasStyle(window->actionsGroup, WS_VISIBLE));
}

TEST_F(BehaviourTest, TheStatusPanelWidensTheWindowOnlyFromTheActionsLayout) {
    CreateWindows(false);
    window->GameFolder = ValidGame();
    window->ValidateGameFolder();
    ASSERT_TRUE(PumpUntilAnimationsEnd());
    struct Row {
        const char* name;
        int width, height;
        bool widens;
    };
    const Row rows[] = {
        {"compact", 406, 133, false},
        {"actions", 406, 294, true},
        {"progress", 406, 317, false},
        {"already wide", 830, 294, false},
        {"actions, other width", 553, 294, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Hiding the panel before each row makes the mouse move show it again, so the widening
        // decision runs anew for every starting size.
        ShowWindow(window->statusGroup, SW_HIDE);
        PlaceWindow(row.width, row.height);
        MoveMouseOverActions();
        EXPECT_TRUE(HasStyle(window->statusGroup, WS_VISIBLE));
        // Checked right after the sent message, so a widening must have started synchronously. Per
        // the table, it starts only at the actions height of 294, whatever the width, unless the
        // window is already 830 wide.
        EXPECT_EQ(AnimationBusy(), row.widens);
        ASSERT_TRUE(PumpUntilAnimationsEnd());
        RECT r = Outer();
        if (row.widens) {
            // A widened window is re-centred on its final 830 width: 415 is half of it.
            EXPECT_EQ(r.left, ScreenWidth() / 2 - 415);
            EXPECT_EQ(r.top, ScreenHeight() / 2 - row.height / 2);
            EXPECT_EQ(r.right - r.left, 830);
        } else {
            EXPECT_EQ(r.left, ScreenWidth() / 2 - row.width / 2);
            EXPECT_EQ(r.right - r.left, row.width);
        }
        EXPECT_EQ(r.bottom - r.top, row.height);
    }
}

TEST_F(BehaviourTest, TurboBoxWritesItsMessageAndSavesEverySetting) {
    CreateWindows(false);
    window->GameFolder = L"D:\\Games\\Minecraft";
    // With Setups unchecked, the saved ExtraOptions value is expected to be "0".
    SendMessageW(window->setupsCheck, BM_SETCHECK, BST_UNCHECKED, 0);
    struct Row {
        const char* name;
        bool checkedBefore;
        bool leftButton;
        bool checkedAfter;
    };
    const Row rows[] = {
        {"left click turns it off", true, true, false},
        {"left click turns it on", false, true, true},
        {"right button leaves it on", true, false, true},
        {"right button leaves it off", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SendMessageW(window->turboCheck, BM_SETCHECK, row.checkedBefore ? BST_CHECKED : BST_UNCHECKED, 0);
        // With the file deleted before each row, every ReadSetting below can only come from a save
        // that this one press made.
        DeleteFileW(SettingsPath().c_str());
        // Moving focus away first makes the check that focus ends in focusSink meaningful.
        SetFocus(window->openFolderButton);
        const size_t before = window->Log().Lines().size();
        const LPARAM at = MAKELPARAM(5, 5);
        // A left click toggles the box and a right click does not. Every row still expects a new
        // log entry for the resulting state and a full save.
        if (row.leftButton) {
            SendMessageW(window->turboCheck, WM_LBUTTONDOWN, MK_LBUTTON, at);
            SendMessageW(window->turboCheck, WM_LBUTTONUP, 0, at);
        } else {
            SendMessageW(window->turboCheck, WM_RBUTTONDOWN, MK_RBUTTON, at);
            SendMessageW(window->turboCheck, WM_RBUTTONUP, 0, at);
        }
        EXPECT_EQ(SendMessageW(window->turboCheck, BM_GETCHECK, 0, 0) == BST_CHECKED, row.checkedAfter);
        EXPECT_EQ(GetFocus(), window->focusSink);
        const std::wstring entry = Joined(window->Log().Lines(), before);
        // A section entry: the separator line first when the log is not empty, then the time stamp.
        const std::wstring head = before > 0 ? L" \r\n[" : L"[";
        EXPECT_EQ(entry.substr(0, head.size()), head) << entry;
        EXPECT_TRUE(EndsWith(entry, std::wstring(L"] ") + (row.checkedAfter ? kTurboOn : kTurboOff))) << entry;
        // The saved turbo value follows the box after the press, as "1" or "0".
        EXPECT_EQ(ReadSetting(L"Turbo"), row.checkedAfter ? L"1" : L"0");
        EXPECT_EQ(ReadSetting(L"ExtraOptions"), L"0");
        EXPECT_EQ(ReadSetting(L"GameFolder"), L"D:\\Games\\Minecraft");
    }
}

TEST_F(BehaviourTest, TheFocusGoesToTheSinkWhenTheWindowShows) {
    CreateWindows(false);
    // The focus moves to the sink some time after the window shows, so the test pumps for it.
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == window->focusSink; }, 3000));
}

TEST_F(BehaviourTest, PressingOnTheWindowMovesItUnlessAnAnimationRuns) {
    CreateWindows(false);
    window->GameFolder = ValidGame();
    window->ValidateGameFolder();
    ASSERT_TRUE(PumpUntilAnimationsEnd());
    const std::pair<const char*, HWND> targets[] = {
        {"folderStateLabel", window->folderStateLabel},       {"folderEdit", window->folderEdit}, {"folderGroup", window->folderGroup},
        {"actionsGroup", window->actionsGroup}, {"statusGroup", window->statusGroup}, {"statusLogView", window->statusLogView},
        {"the window itself", window->Client()}};
    for (const auto& [name, target] : targets) {
        SCOPED_TRACE(name);
        {
            SCOPED_TRACE("idle: the system moves the window with the mouse");
            SetFocus(window->openFolderButton);
            MoveLoopWatch watch(window->Handle());
            // When idle, this call returns only after the watch's posted button-up has ended the
            // system move loop.
            SendMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
            EXPECT_TRUE(watch.SawTheWindowMoving());
            // The press also takes focus away from the button it was on.
            EXPECT_EQ(GetFocus(), window->focusSink);
        }
        {
            SCOPED_TRACE("while animating: nothing happens");
            // A slow move keeps the animation running.
            AnimateControl(window->Handle(), kKeep, 0, kKeep, kKeep, 0.001, L"size");
            ASSERT_TRUE(AnimationBusy());
            SetFocus(window->openFolderButton);
            MoveLoopWatch watch(window->Handle());
            SendMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
            // 150 ms gives the watch's 30 ms timer several chances to see a move loop, had one
            // started.
            PumpFor(150);
            EXPECT_FALSE(watch.SawTheWindowMoving());
            EXPECT_EQ(GetFocus(), window->openFolderButton);
            EXPECT_TRUE(AnimationBusy());
            // Cancelled so the next target starts with no animation running.
            CancelAnimations();
        }
    }
}

TEST_F(BehaviourTest, ClosingFadesOutOverSixteenTicksAndEndsTheApplication) {
    struct Row {
        const char* name;
        enum { CloseMessage, ExitButton, CloseBox, TaskbarClose, ApplicationClose, DialogClose } how;
        int secondCloseAtTick;  // 0: none
    };
    // Every close request goes the one way: the taskbar entry's "Close window" (the system command
    // to the application window), a close message to the application window or to the cleanup
    // dialog (Alt+F4) as well as the main window's own.
    const Row rows[] = {
        {"close message", Row::CloseMessage, 0},
        {"exit button", Row::ExitButton, 0},
        {"close box", Row::CloseBox, 0},
        {"a second close request during the fade", Row::CloseMessage, 5},
        {"exit pressed again during the fade", Row::ExitButton, 9},
        {"close window on the taskbar entry", Row::TaskbarClose, 0},
        {"close message to the application window", Row::ApplicationClose, 0},
        {"close message to the cleanup dialog", Row::DialogClose, 0},
        {"the taskbar entry closed again during the fade", Row::TaskbarClose, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from fresh windows; animations are cancelled first so none is left
        // running on a window about to be destroyed.
        CancelAnimations();
        window.reset();
        dialog.reset();
        CreateWindows(false);
        window->GameFolder = ValidGame();
        window->ValidateGameFolder();
        ASSERT_TRUE(PumpUntilAnimationsEnd());
        // Turned on so the first tick can show that closing switches it off.
        window->SetTimerEnabled(window->folderCheckTimer, true);
        const RECT start = Outer();
        const int height = start.bottom - start.top;

        auto requestClose = [&] {
            if (row.how == Row::CloseMessage) PostMessageW(window->Handle(), WM_CLOSE, 0, 0);
            if (row.how == Row::ExitButton) SendMessageW(window->exitButton, BM_CLICK, 0, 0);
            if (row.how == Row::CloseBox) SendMessageW(window->CloseBox(), BM_CLICK, 0, 0);
            HWND application = Application::Instance().Window();
            if (row.how == Row::TaskbarClose) PostMessageW(application, WM_SYSCOMMAND, SC_CLOSE, 0);
            if (row.how == Row::ApplicationClose) PostMessageW(application, WM_CLOSE, 0, 0);
            if (row.how == Row::DialogClose) PostMessageW(dialog->Handle(), WM_CLOSE, 0, 0);
        };
        requestClose();
        std::vector<int> alphas;
        const int ticks = PumpUntilQuit([&](int tick) {
            alphas.push_back(window->Alpha());
            if (tick == 1) {
                EXPECT_FALSE(window->folderCheckTimer.enabled);
                EXPECT_TRUE(window->dispatchTimer.closing);
            }
            // A second request during the fade must neither restart nor speed it; the tick count
            // below still has to be 16.
            if (tick == row.secondCloseAtTick) requestClose();
        });
        EXPECT_EQ(ticks, 16);
        ASSERT_EQ(alphas.size(), 16u);
        // Alpha drops by 17 on each tick: 238 after the first tick, 17 after the fourteenth, and
        // 255 − 255 = 0 after the fifteenth.
        for (int i = 0; i < 15; ++i) EXPECT_EQ(alphas[static_cast<size_t>(i)], 255 - 17 * (i + 1)) << "tick " << i + 1;
        // The sixteenth tick finds alpha at 0, and the loop then ends with WM_QUIT.
        EXPECT_EQ(alphas[15], 0);
        EXPECT_TRUE(IsWindow(window->Handle()));
        EXPECT_TRUE(IsWindow(dialog->Handle()));
        EXPECT_TRUE(IsWindow(Application::Instance().Window())) << "no close request destroys a window";
        // The layered style is what lets the window's alpha take effect.
        EXPECT_NE(GetWindowLongW(window->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED, 0);

        // The window collapses to a 36-pixel strip whose top lies at its former middle.
        EXPECT_EQ(AnimationTask(), L"Closing");
        ASSERT_TRUE(PumpUntilAnimationsEnd(10000));
        const RECT end = Outer();
        // The new top is the old top plus the height minus half of it, so an odd height rounds the
        // move up: a height of 133 moves the top down by 133 − 66 = 67.
        EXPECT_EQ(end.top, start.top + height - height / 2);
        EXPECT_EQ(end.bottom - end.top, 36);
        EXPECT_EQ(end.left, start.left);
        EXPECT_EQ(end.right - end.left, start.right - start.left);
        EXPECT_FALSE(window->dispatchTimer.enabled);
        EXPECT_FALSE(window->folderCheckTimer.enabled);
    }
}

TEST_F(BehaviourTest, ChangeLayoutSwitchesBetweenActionsAndProgressLayouts) {
    CreateWindows(false);
    PlaceWindow(830, 294);
    RECT client;
    GetClientRect(window->Client(), &client);
    struct Row {
        Layout layout;
        int height;
        bool bar1, others;
        int bar1Width;
    };
    const Row rows[] = {
        {Layout::OneBar, 317, true, false, client.right - 16},
        {Layout::WorkerBars, 317, true, true, 155},
        {Layout::Actions, 294, false, false, 155},
        {Layout::WorkerBars, 317, true, true, 155},
        {Layout::OneBar, 317, true, false, client.right - 16},
        {Layout::Actions, 294, false, false, 155},
    };
    // The rows switch in both directions between every pair of layouts, so each transition is
    // checked from each side.
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.layout));
        window->ChangeLayout(row.layout);
        // It returns once the window has its new height.
        EXPECT_EQ(OuterHeight(), row.height);
        EXPECT_EQ(OuterWidth(), 830);
        EXPECT_EQ(HasStyle(window->ProgressBar(1), WS_VISIBLE), row.bar1);
        for (int n = 2; n <= 5; ++n) EXPECT_EQ(HasStyle(window->ProgressBar(n), WS_VISIBLE), row.others) << n;
        EXPECT_EQ(WidthOf(window->ProgressBar(1)), row.bar1Width);
        // The layout change runs as the animation task named "size".
        EXPECT_EQ(AnimationTask(), L"size");
    }
}

TEST_F(BehaviourTest, ChangeLayoutWithAnUnknownLayoutChangesNothing) {
    CreateWindows(false);
    PlaceWindow(830, 294);
    for (unsigned char script : {3, 4, 255}) {
        SCOPED_TRACE(static_cast<int>(script));
        // Values cast to Layout that are treated here as unknown; nothing may start or move.
        window->ChangeLayout(static_cast<Layout>(script));
        EXPECT_EQ(OuterHeight(), 294);
        EXPECT_FALSE(AnimationBusy());
        for (int n = 1; n <= 5; ++n) EXPECT_FALSE(HasStyle(window->ProgressBar(n), WS_VISIBLE)) << n;
        EXPECT_EQ(WidthOf(window->ProgressBar(1)), 155);
    }
}

TEST_F(BehaviourTest, ChangeLayoutGivesUpOnAWindowThatNeverTakesItsHeight) {
    CreateWindows(false);
    PlaceWindow(830, 294);
    // The subclass caps the height at 294, so the window can never reach the progress height of
    // 317 that OneBar wants.
    ASSERT_TRUE(SetWindowSubclass(window->Handle(), CapHeight, 1, 0));
    const DWORD start = GetTickCount();
    window->ChangeLayout(Layout::OneBar);
    const DWORD waited = GetTickCount() - start;
    // Removed right away so the remaining checks and teardown see the window's normal handling.
    RemoveWindowSubclass(window->Handle(), CapHeight, 1);
    // It returned (no hang) and only after its limit; how soon after is no test's business.
    EXPECT_GE(waited, kLayoutWaitLimitMs);
    EXPECT_EQ(OuterHeight(), 294);
    // The animation itself gave up long before.
    EXPECT_FALSE(AnimationBusy());
}
