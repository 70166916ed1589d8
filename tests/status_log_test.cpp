#include <gtest/gtest.h>

#include <thread>

#include "net/download.h"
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
