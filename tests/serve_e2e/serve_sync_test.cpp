// The built program synchronises from the publisher tool's local host (serve) as from the real
// one: the release published with the tool (scan) is fetched whole and exact, and the next release
// offers the updated mod's old version for deletion. Run by tests/publisher/with-serve.sh, which
// serves QS_SERVE_ROOT on the program's own host address for this test alone.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "test_env.h"
#include "test_support.h"
#include "util/files.h"
#include "util/strings.h"

using namespace qs;
using namespace qs::test;

namespace {

// Shared with the EnumChildWindows callback through its LPARAM: the wanted caption and class go
// in, the first match comes out.
struct FindChild {
    std::wstring caption, cls;
    HWND found = nullptr;
};

// Returns the first descendant of top whose class matches case-insensitively and whose text equals
// caption, where an empty caption matches any text; null when none matches.
HWND ChildOf(HWND top, const std::wstring& caption, const std::wstring& cls) {
    FindChild search{caption, cls};
    EnumChildWindows(
        top,
        [](HWND child, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<FindChild*>(p);
            // Class names and texts longer than these buffers are cut, so a caption of 256 or more
            // characters could never match exactly.
            wchar_t name[64] = {};
            GetClassNameW(child, name, 64);
            wchar_t text[256] = {};
            GetWindowTextW(child, text, 256);
            if (lstrcmpiW(name, s->cls.c_str()) == 0 && (s->caption.empty() || s->caption == text)) {
                s->found = child;
                // Returning FALSE stops the enumeration at the first match.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The whole text of the log view, or an empty string when the window has no child of that class.
std::wstring LogOf(HWND main) {
    HWND view = ChildOf(main, L"", L"QsLogView");
    if (!view) return L"";
    // WM_GETTEXTLENGTH leaves out the terminator, so one more character is allocated; WM_GETTEXT
    // then returns the copied length, which trims the buffer to the text.
    std::wstring text(static_cast<size_t>(SendMessageW(view, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
    text.resize(static_cast<size_t>(SendMessageW(view, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

// Clicks the button with this caption once it and its parent are enabled and it is visible,
// waiting up to 30 s; false when the button is missing or never becomes available.
bool Press(HWND main, const wchar_t* caption) {
    HWND button = ChildOf(main, caption, L"Button");
    if (!button) return false;
    if (!PumpUntil([&] { return IsWindowEnabled(button) && IsWindowEnabled(GetParent(button)) && IsWindowVisible(button); },
                   30000))
        return false;
    // Posted, so the call returns at once and the click is handled in the program's own thread
    // while the test goes on pumping.
    PostMessageW(button, BM_CLICK, 0, 0);
    return true;
}

// Runs the Windows build of the publisher tool; its exit code.
DWORD RunPublisher(const std::wstring& arguments) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    std::wstring command = L"\"" + std::wstring(QS_TEST_ENV_PUBLISHER) + L"\" " + arguments;
    // 0xFFFFFFFF marks a failed start; the command buffer is passed writable because
    // CreateProcessW may change it.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 0xFFFFFFFF;
    WaitForSingleObject(pi.hProcess, INFINITE);
    // Stays 0xFFFFFFFF when the exit code cannot be read.
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

std::wstring Quoted(const std::wstring& s) { return L"\"" + s + L"\""; }

size_t Count(const std::wstring& text, const std::wstring& part) {
    size_t n = 0;
    // Moves on by one character after each match, so overlapping occurrences are counted too.
    for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Publishes the first release with scan, has the program check and synchronise it, then publishes
// the second release and checks again; every wait polls the log view for an expected line.
TEST(ServeEndToEnd, AProgramSynchronisesFromServe) {
    const std::wstring dist = Env(L"QS_SERVE_ROOT") + L"\\dist";
    const std::wstring mods = dist + L"\\mods3";
    ForceDirectories(mods);
    const std::vector<std::pair<std::wstring, std::string>> release1 = {
        {L"jei_1.12.2-4.16.1.302.jar", ZipOfSize(300000, 'j')},
        {L"Waystones_1.12.2-4.1.0.jar", ZipOfSize(120000, 'w')},
        {L"Сервер Ресурсы #1.jar", ZipOfSize(70000, 's')}};
    for (const auto& [name, bytes] : release1) WriteFileBytes(mods + L"\\" + name, bytes);
    // scan writes the manifest to dist\Update, which the program later fetches as GET
    // /dist/Update.
    ASSERT_EQ(RunPublisher(L"scan --quiet " + Quoted(dist) + L" --out " + Quoted(dist + L"\\Update")), 0u);

    TempDir data, game;
    ForceDirectories(game.Path() + L"\\versions\\1.12.2");
    ForceDirectories(game.Path() + L"\\assets");
    ForceDirectories(data / L"Tamberwick\\Quillsync");
    WriteFileBytes(data / L"Tamberwick\\Quillsync\\Settings.ini",
                   "[Settings]\r\nGameFolder=" + WideToAnsi(game.Path()) + "\r\nTurbo=1\r\nExtraOptions=0\r\n");
    // APPDATA is pointed at the temporary folder, so the program reads the settings written above,
    // with the prepared game folder and turbo on.
    StartedProgram program(Env(L"QS_PROGRAM"), L"", {{L"APPDATA", data.Path()}});
    ASSERT_TRUE(program.Started());
    HWND main = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (main = program.FindWindowOfClass(L"TOrvandel")) != nullptr; }, 30000));

    ASSERT_TRUE(Press(main, L"Проверить совместимость"));
    // The check has finished once this summary line appears; on timeout the whole log is printed.
    ASSERT_TRUE(PumpUntil([&] { return LogOf(main).find(L"Можно удалить файлов") != std::wstring::npos; }, 30000))
        << WideToUtf8(LogOf(main));
    // Before the first synchronisation all three published mods are reported missing.
    EXPECT_NE(LogOf(main).find(L"Отсутствуют моды: 3 шт."), std::wstring::npos) << WideToUtf8(LogOf(main));
    ASSERT_TRUE(Press(main, L"Запуск синхронизации"));
    ASSERT_TRUE(PumpUntil([&] { return LogOf(main).find(L"Завершение загрузки") != std::wstring::npos; }, 120000))
        << WideToUtf8(LogOf(main));
    const std::wstring folder = game.Path() + L"\\mods\\1.12.2\\";
    // Each published file must arrive byte for byte under the game folder's mods\1.12.2.
    for (const auto& [name, bytes] : release1) EXPECT_EQ(ReadFileBytes(folder + name), bytes) << WideToUtf8(name);

    // The next release: Waystones updated. scan carries the old version into the removable list,
    // and the program's next check offers it for deletion.
    DeleteFileW((mods + L"\\Waystones_1.12.2-4.1.0.jar").c_str());
    WriteFileBytes(mods + L"\\Waystones_1.12.2-4.2.0.jar", ZipOfSize(125000, 'W'));
    ASSERT_EQ(RunPublisher(L"scan --quiet " + Quoted(dist) + L" --out " + Quoted(dist + L"\\Update")), 0u);
    // Not asserted: it waits for the window to accept input again, and Press then waits on the
    // button itself.
    PumpUntil([&] { return IsWindowEnabled(main) && IsWindowVisible(main); }, 30000);
    // The log keeps the first check's lines, so the wait counts summary lines instead of searching
    // for one already there.
    const size_t checksBefore = Count(LogOf(main), L"Можно удалить файлов");
    ASSERT_TRUE(Press(main, L"Проверить совместимость"));
    ASSERT_TRUE(PumpUntil([&] { return Count(LogOf(main), L"Можно удалить файлов") > checksBefore; }, 30000))
        << WideToUtf8(LogOf(main));
    const std::wstring log = LogOf(main);
    // Only the text from the last check's start is examined, so lines from the first check cannot
    // meet the expectations.
    const std::wstring lastCheck = log.substr(log.rfind(L"Проверка совместимости"));
    EXPECT_NE(lastCheck.find(L"Отсутствует мод: Waystones_1.12.2-4.2.0.jar"), std::wstring::npos) << WideToUtf8(lastCheck);
    // One file, the old Waystones version carried over by scan, is offered for deletion.
    EXPECT_NE(lastCheck.find(L"Можно удалить файлов: 1 шт."), std::wstring::npos) << WideToUtf8(lastCheck);

    // The requests reached serve (its log, one line a request).
    const std::string served = ReadFileBytes(Env(L"QS_SERVE_ROOT") + L".log");
    EXPECT_NE(served.find("GET /dist/Update 200"), std::string::npos) << served;
    EXPECT_NE(served.find("GET /dist/mods3/jei_1.12.2-4.16.1.302.jar 200 300000 bytes"), std::string::npos) << served;
    PostMessageW(main, WM_CLOSE, 0, 0);
    // Closing the window must end the program with exit code 0 within 30 s.
    EXPECT_EQ(program.WaitForExit(30000), 0u);
}

}  // namespace
