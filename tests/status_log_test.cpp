#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "net/download.h"
#include "skin/log_view.h"
#include "skin/theme.h"
#include "ui/status_log.h"
#include "util/all_in_one.h"
#include "util/files.h"
#include "util/strings.h"

#include <algorithm>
#include "window_fixture.h"

using namespace qs;
using namespace qs::test;

namespace {
bool IsTimeStamped(const std::wstring& line, const std::wstring& text) {
    // "[" + time + "] " + text, with the time as the user's long time format gives it.
    if (line.size() < text.size() + 4 || line[0] != L'[') return false;
    size_t close = line.find(L"] ");
    return close != std::wstring::npos && close > 1 && line.substr(close + 2) == text;
}
}  // namespace

TEST(StatusLog, SeparatorsTimeStampsAndLineBreaks) {
    StatusLog log;
    log.Write(true, false, L"=====Проверка совместимости=====");  // a head on an empty log: no separator
    log.Write(false, true, L"Конфиг загружен.");
    log.Write(false, false, L"* Отсутствует мод: a.jar");
    log.Write(true, true, L"Режим турбо снова активен!\r\n   Наслаждайтесь скоростью:)");
    log.Write(false, true, L"");
    const auto& lines = log.Lines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], L"=====Проверка совместимости=====");
    EXPECT_TRUE(IsTimeStamped(lines[1], L"Конфиг загружен.")) << WideToUtf8(lines[1]);
    EXPECT_EQ(lines[2], L"* Отсутствует мод: a.jar");
    EXPECT_EQ(lines[3], L" ");
    EXPECT_TRUE(IsTimeStamped(lines[4], L"Режим турбо снова активен!"));
    EXPECT_EQ(lines[5], L"   Наслаждайтесь скоростью:)");
    EXPECT_TRUE(IsTimeStamped(lines[6], L""));
    EXPECT_EQ(lines[6].back(), L' ');
}

TEST(StatusLog, TimeStampFollowsTheUsersLongTimeFormat) {
    wchar_t expected[64];
    SYSTEMTIME now;
    GetLocalTime(&now);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &now, nullptr, expected, 64);
    std::wstring text = LongTimeText();
    // Russian long time: H:mm:ss (no AM/PM); compare the shape, the seconds may have moved on.
    EXPECT_EQ(text.size(), std::wstring(expected).size());
    EXPECT_EQ(text.find(L"AM"), std::wstring::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), L':'), 2);
}

TEST_F(MainWindowTest, EntriesFromWorkerThreadsArriveWholeAndInOrder) {
    CreateWindows(false);
    constexpr int kThreads = 5, kEntries = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEntries; ++i)
                window->Console(L"Успешно: w" + std::to_wstring(t) + L"-" + std::to_wstring(i) + L".jar\r\n   next");
        });
    for (auto& th : threads) th.join();
    ASSERT_TRUE(PumpUntil([&] { return window->Log().Lines().size() == kThreads * kEntries * 2; }, 5000));
    const auto& lines = window->Log().Lines();
    std::vector<int> nextOf(kThreads, 0);
    for (size_t i = 0; i < lines.size(); i += 2) {
        // Each entry's two lines stay together; each thread's entries keep their order.
        size_t w = lines[i].find(L"Успешно: w");
        ASSERT_NE(w, std::wstring::npos) << i;
        int t = lines[i][w + 10] - L'0';
        EXPECT_EQ(lines[i].substr(w), L"Успешно: w" + std::to_wstring(t) + L"-" + std::to_wstring(nextOf[t]++) + L".jar");
        EXPECT_EQ(lines[i + 1], L"   next");
    }
    // The memo shows exactly the log's lines.
    std::wstring memo = WindowTextOf(window->statusLogView);
    EXPECT_EQ(std::count(memo.begin(), memo.end(), L'\n'), static_cast<long>(lines.size() - 1));
}

TEST_F(MainWindowTest, ConecteonOfflineWritesItsTwoLines) {
    CreateWindows(false);
    SetOnlineOverride(false);
    EXPECT_FALSE(window->CheckConnectionAndReport());
    SetOnlineOverride(true);
    EXPECT_TRUE(window->CheckConnectionAndReport());
    SetOnlineOverride(std::nullopt);
    const auto& lines = window->Log().Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(IsTimeStamped(lines[0], L"Ошибка подключения к серверу."));
    EXPECT_TRUE(IsTimeStamped(lines[1], L"Операция отменена."));
}

TEST_F(MainWindowTest, DoubleClickSavesTheLogInTheAnsiCodePageAndOpensNotepad) {
    CreateWindows(false);
    TempDir cwd;
    wchar_t old[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, old);
    SetCurrentDirectoryW(cwd.Path().c_str());
    window->Console(true, false, L"======Удаление лишних модов=====");
    window->Console(false, false, L"Удален мод: a.jar\r\nКол-во удаленных файлов: 1");
    window->OnStatusLogDblClick();
    const std::string saved = ReadFileBytes(cwd / L"Quillsync - Статус.txt");
    // Code page 1251, CR LF after every line, no byte-order mark.
    const std::string expected =
        "======\xD3\xE4\xE0\xEB\xE5\xED\xE8\xE5 \xEB\xE8\xF8\xED\xE8\xF5 \xEC\xEE\xE4\xEE\xE2=====\r\n"
        "\xD3\xE4\xE0\xEB\xE5\xED \xEC\xEE\xE4: a.jar\r\n"
        "\xCA\xEE\xEB-\xE2\xEE \xF3\xE4\xE0\xEB\xE5\xED\xED\xFB\xF5 \xF4\xE0\xE9\xEB\xEE\xE2: 1\r\n";
    EXPECT_EQ(saved, expected);
    // Notepad was started on it (the stand-in beside the tests records its command line).
    ASSERT_TRUE(PumpUntil([&] { return FileExists(cwd / L"notepad-started.txt"); }, 10000));
    PumpFor(200);
    std::string raw = ReadFileBytes(cwd / L"notepad-started.txt");
    std::wstring commandLine(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / sizeof(wchar_t));
    EXPECT_EQ(commandLine, L"notepad.exe \"Quillsync - Статус.txt\"");
    // A second double-click overwrites the file with the grown log.
    window->Console(false, false, L"x");
    window->OnStatusLogDblClick();
    EXPECT_EQ(ReadFileBytes(cwd / L"Quillsync - Статус.txt"), expected + "x\r\n");
    SetCurrentDirectoryW(old);
}

namespace {

// The main window in its wide layout with the status panel shown, as after the reveal.
void ShowWide(MainWindow& w) {
    RECT r = w.Bounds();
    w.SetBounds(r.left, r.top, w.WideWidth(), w.ActionsHeight());
    ShowWindow(w.statusGroup, SW_SHOWNA);
    UpdateWindow(w.Handle());
}

std::wstring Numbered(int n) { return L"* Отсутствует мод: check" + std::to_wstring(n) + L"-1.12.2.jar"; }

skin::LogViewState ViewState(const MainWindow& w) { return skin::GetLogViewState(w.statusLogView); }

// A key pressed with Shift and Ctrl as given (the view reads them from the thread's key state).
void PressKey(HWND target, UINT key, bool shift = false, bool ctrl = false) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    keys[VK_CONTROL] = ctrl ? 0x80 : 0;
    SetKeyboardState(keys);
    SendMessageW(target, WM_KEYDOWN, key, 0);
    keys[VK_SHIFT] = keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
}

std::wstring ClipboardText() {
    std::wstring text;
    if (!OpenClipboard(nullptr)) return L"(clipboard busy)";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = p;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// The middle of the n-th line in sight, in the view's client coordinates (lines 12 px high
// from 2 px below the top, as in the memo before).
LPARAM LineInSight(int n, int x) { return MAKELPARAM(x, 2 + n * 12 + 6); }

}  // namespace

TEST_F(MainWindowTest, TenThousandLinesAreAllInTheWindowTextInOrder) {
    CreateWindows(false);
    ShowWide(*window);
    window->Console(true, false, L"=====Проверка совместимости=====");
    std::wstring block;
    for (int i = 0; i < 10000; ++i) {
        if (i) block += L"\r\n";
        block += Numbered(i);
    }
    window->Console(MainWindow::Stamped{false}, block);  // one entry, as the check writes them
    for (int i = 10000; i < 10100; ++i) window->Console(MainWindow::Stamped{false}, Numbered(i));  // and one by one
    std::wstring expected = L"=====Проверка совместимости=====";
    for (int i = 0; i < 10100; ++i) expected += L"\r\n" + Numbered(i);

    const HWND view = window->statusLogView;
    EXPECT_EQ(SendMessageW(view, WM_GETTEXTLENGTH, 0, 0), static_cast<LRESULT>(expected.size()));
    const std::wstring text = WindowTextOf(view);
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected) << "the window text differs from the lines in order";
    // A short buffer gets the start of the text, terminated.
    wchar_t start[12];
    EXPECT_EQ(SendMessageW(view, WM_GETTEXT, 12, reinterpret_cast<LPARAM>(start)), 11);
    EXPECT_EQ(std::wstring(start), expected.substr(0, 11));
    // The view shows the end.
    const skin::LogViewState s = ViewState(*window);
    EXPECT_EQ(s.lineCount, 10101);
    EXPECT_EQ(s.visibleLines, 17);
    EXPECT_EQ(s.firstVisibleLine + s.visibleLines, 10101);
}

TEST_F(MainWindowTest, TheLogFollowsItsEndUnlessScrolledUp) {
    CreateWindows(false);
    ShowWide(*window);
    for (int i = 0; i < 100; ++i) window->Console(MainWindow::Stamped{false}, Numbered(i));
    ASSERT_EQ(ViewState(*window).firstVisibleLine, 100 - 17);

    // The player scrolls up a little: lines that arrive, from the window's thread and from a
    // worker, leave the view where it is.
    SendMessageW(window->statusLogView, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    const int scrolledTo = ViewState(*window).firstVisibleLine;
    ASSERT_LT(scrolledTo, 100 - 17);
    window->Console(L"Успешно: a.jar");
    std::thread([&] {
        for (int i = 0; i < 20; ++i) window->Console(L"Успешно: w" + std::to_wstring(i) + L".jar");
    }).join();
    ASSERT_TRUE(PumpUntil([&] { return window->Log().Lines().size() == 121; }, 5000));
    EXPECT_EQ(ViewState(*window).firstVisibleLine, scrolledTo);
    EXPECT_EQ(ViewState(*window).lineCount, 121);

    // Back at the end, it follows again, and what arrives gets painted.
    PressKey(window->statusLogView, VK_END);
    EXPECT_EQ(ViewState(*window).firstVisibleLine, 121 - 17);
    window->Console(L"last");
    std::thread([&] { window->Console(L"from a worker\r\n   second line"); }).join();
    ASSERT_TRUE(PumpUntil([&] { return window->Log().Lines().size() == 124; }, 5000));
    EXPECT_EQ(ViewState(*window).firstVisibleLine, 124 - 17);
    EXPECT_TRUE(PumpUntil([&] { return !ViewState(*window).paintPending; }, 5000));
}

TEST_F(MainWindowTest, TheLogScrollsByKeysWheelAndItsScrollBars) {
    CreateWindows(false);
    ShowWide(*window);
    window->Console(MainWindow::Stamped{false}, L"Длинная строка: " + std::wstring(300, L'x'));
    for (int i = 1; i < 100; ++i) window->Console(MainWindow::Stamped{false}, Numbered(i));
    const HWND view = window->statusLogView;
    auto press = [&](int x, int y) {
        SendMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        SendMessageW(view, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    };
    // The view is 401 x 234: the vertical bar is x 384..400 with arrows at y 0..16 and
    // 200..216; the horizontal bar is y 217..233 with arrows at x 0..16 and 367..383.
    struct Row {
        const char* name;
        std::function<void()> act;
        int first;  // the top line in sight afterwards (16 lines to a page)
    } rows[] = {
        {"Home", [&] { PressKey(view, VK_HOME); }, 0},
        {"Page Down", [&] { PressKey(view, VK_NEXT); }, 16},
        {"Down", [&] { PressKey(view, VK_DOWN); }, 17},
        {"the wheel a notch down", [&] { SendMessageW(view, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0); }, 20},
        {"the wheel a notch up", [&] { SendMessageW(view, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0); }, 17},
        {"Page Up", [&] { PressKey(view, VK_PRIOR); }, 1},
        {"Up", [&] { PressKey(view, VK_UP); }, 0},
        {"Up at the top", [&] { PressKey(view, VK_UP); }, 0},
        {"the bar's down arrow", [&] { press(392, 208); }, 1},
        {"the track below the thumb", [&] { press(392, 190); }, 17},
        {"the thumb dragged to the top",
         [&] {
             SendMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(392, 60));
             SendMessageW(view, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(392, -100));
             SendMessageW(view, WM_LBUTTONUP, 0, MAKELPARAM(392, -100));
         },
         0},
        {"End", [&] { PressKey(view, VK_END); }, 83},
        {"the bar's up arrow", [&] { press(392, 8); }, 82},
        {"the thumb dragged to the bottom",
         [&] {
             SendMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(392, 185));
             SendMessageW(view, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(392, 500));
             SendMessageW(view, WM_LBUTTONUP, 0, MAKELPARAM(392, 500));
         },
         83},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.act();
        EXPECT_EQ(ViewState(*window).firstVisibleLine, row.first);
    }
    // Sideways: the long first line scrolls by the horizontal bar and the arrow keys.
    EXPECT_EQ(ViewState(*window).horizontalPos, 0);
    press(375, 225);
    const int step = ViewState(*window).horizontalPos;
    EXPECT_GT(step, 0);
    PressKey(view, VK_RIGHT);
    EXPECT_EQ(ViewState(*window).horizontalPos, 2 * step);
    press(200, 225);  // the track right of the thumb: a page
    EXPECT_GT(ViewState(*window).horizontalPos, 2 * step + 300);
    PressKey(view, VK_HOME);
    EXPECT_EQ(ViewState(*window).horizontalPos, 0);
    // A press on the scroll bars never reaches the form as a press on the log (no window drag).
    EXPECT_EQ(GetFocus(), view);
}

TEST_F(MainWindowTest, ASelectionByShiftWithTheMouseOrKeysIsCopiedExactly) {
    CreateWindows(false);
    ShowWide(*window);
    for (int i = 0; i < 40; ++i) window->Console(MainWindow::Stamped{false}, L"строка " + std::to_wstring(i));
    const HWND view = window->statusLogView;
    ASSERT_EQ(ViewState(*window).firstVisibleLine, 23);
    // Shift and the mouse from the start of the second line in sight to past the end of the fourth.
    SendMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, LineInSight(1, 0));
    SendMessageW(view, WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, LineInSight(3, 370));
    SendMessageW(view, WM_LBUTTONUP, MK_SHIFT, LineInSight(3, 370));
    EXPECT_EQ(GetFocus(), view);
    PressKey(view, 'C', false, true);
    EXPECT_EQ(ClipboardText(), L"строка 24\r\nстрока 25\r\nстрока 26");

    struct Row {
        const char* name;
        UINT key;
        bool shift, ctrl;
        std::wstring copied;
    } rows[] = {
        {"Shift+Left takes back one character", VK_LEFT, true, false, L"строка 24\r\nстрока 25\r\nстрока 2"},
        {"Shift+Up a line", VK_UP, true, false, L"строка 24\r\nстрока 2"},
        {"Shift+End to the line's end", VK_END, true, false, L"строка 24\r\nстрока 25"},
        {"Shift+Right over the line break", VK_RIGHT, true, false, L"строка 24\r\nстрока 25\r\n"},
        {"Ctrl+Shift+Home to the start of the log", VK_HOME, true, true,
         L"строка 0\r\nстрока 1\r\nстрока 2\r\nстрока 3\r\nстрока 4\r\nстрока 5\r\nстрока 6\r\nстрока 7\r\nстрока 8\r\n"
         L"строка 9\r\nстрока 10\r\nстрока 11\r\nстрока 12\r\nстрока 13\r\nстрока 14\r\nстрока 15\r\nстрока 16\r\n"
         L"строка 17\r\nстрока 18\r\nстрока 19\r\nстрока 20\r\nстрока 21\r\nстрока 22\r\nстрока 23\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PressKey(view, row.key, row.shift, row.ctrl);
        PressKey(view, VK_INSERT, false, true);  // Ctrl+Insert copies as Ctrl+C does
        EXPECT_EQ(ClipboardText(), row.copied);
    }
    EXPECT_EQ(ViewState(*window).firstVisibleLine, 0) << "the caret stays in sight";

    // Ctrl+A, Ctrl+C: the whole log, as its window text.
    PressKey(view, 'A', false, true);
    PressKey(view, 'C', false, true);
    EXPECT_EQ(ClipboardText(), WindowTextOf(view));
    // Lines that arrive leave the selection as it was.
    const skin::LogViewState before = ViewState(*window);
    window->Console(L"новая строка");
    EXPECT_EQ(ViewState(*window).selectionAnchor, before.selectionAnchor);
    EXPECT_EQ(ViewState(*window).selectionCaret, before.selectionCaret);
}

TEST_F(MainWindowTest, DoubleClickOnTheLogSavesExactlyItsText) {
    CreateWindows(false);
    ShowWide(*window);
    TempDir cwd;
    wchar_t old[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, old);
    SetCurrentDirectoryW(cwd.Path().c_str());
    window->Console(true, false, L"=====Проверка совместимости=====");
    window->Console(L"Конфиг загружен.");
    std::wstring block;
    for (int i = 0; i < 10000; ++i) block += (i ? L"\r\n" : L"") + Numbered(i);
    window->Console(MainWindow::Stamped{false}, block);
    window->Console(true, true, L"Режим турбо снова активен!\r\n   Наслаждайтесь скоростью:)");
    SendMessageW(window->statusLogView, WM_LBUTTONDBLCLK, MK_LBUTTON, LineInSight(5, 50));
    // The file holds the text shown, in the ANSI code page, with CR LF after every line.
    const std::string saved = ReadFileBytes(cwd / L"Quillsync - Статус.txt");
    EXPECT_EQ(saved.size(), WideToAnsi(WindowTextOf(window->statusLogView)).size() + 2);
    EXPECT_TRUE(saved == WideToAnsi(WindowTextOf(window->statusLogView)) + "\r\n");
    EXPECT_EQ(saved.substr(0, 34), "=====\xCF\xF0\xEE\xE2\xE5\xF0\xEA\xE0 \xF1\xEE\xE2\xEC\xE5\xF1\xF2\xE8\xEC\xEE\xF1\xF2\xE8=====\r\n");
    ASSERT_TRUE(PumpUntil([&] { return FileExists(cwd / L"notepad-started.txt"); }, 10000));
    PumpFor(200);
    SetCurrentDirectoryW(old);
}

TEST_F(MainWindowTest, TheLogPaintsDarkScrollBars) {
    CreateWindows(false);
    ShowWide(*window);
    window->Console(MainWindow::Stamped{false}, L"Длинная строка: " + std::wstring(300, L'x'));
    for (int i = 1; i < 300; ++i) window->Console(MainWindow::Stamped{false}, Numbered(i));
    const HWND view = window->statusLogView;
    RECT rc;
    GetClientRect(view, &rc);
    ASSERT_EQ(rc.right, 401);
    ASSERT_EQ(rc.bottom, 234);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, rc.right, rc.bottom);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SendMessageW(view, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    auto brightest = [&](RECT r) {
        int most = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const COLORREF c = GetPixel(dc, x, y);
                most = std::max({most, static_cast<int>(GetRValue(c)), static_cast<int>(GetGValue(c)),
                                 static_cast<int>(GetBValue(c))});
            }
        return most;
    };
    auto has = [&](RECT r, COLORREF wanted) {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (GetPixel(dc, x, y) == wanted) return true;
        return false;
    };
    struct Row {
        const char* name;
        RECT track;   // dark all over, with a thumb in it
        RECT arrows[2];
    } rows[] = {
        {"vertical", {384, 17, 401, 200}, {{384, 0, 401, 17}, {384, 200, 401, 217}}},
        {"horizontal", {17, 217, 367, 234}, {{0, 217, 17, 234}, {367, 217, 384, 234}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_LE(brightest(row.track), 100) << "a light pixel in the track";
        EXPECT_TRUE(has(row.track, skin::color::Border)) << "no thumb";
        for (const RECT& arrow : row.arrows) {
            EXPECT_TRUE(has(arrow, skin::color::ButtonFace)) << "the arrow's button";
            EXPECT_GT(brightest(arrow), 200) << "the arrow's glyph";
        }
    }
    EXPECT_LE(brightest(RECT{384, 217, 401, 234}), 100) << "the corner";
    EXPECT_EQ(GetPixel(dc, 370, 210), skin::color::Field) << "the text's background";
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}
