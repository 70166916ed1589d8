/*
 * Table-driven tests for the sync code's pure helpers: which manifest names may become files, how
 * a name is shown in the log, how a mod's address is built, whether a deletion target lies
 * directly in a folder, how bytes round to kilobytes, and how the run's closing report reads. Each
 * row runs under SCOPED_TRACE, so a failing row is named in the output. The elapsed-time checks
 * compare only the numbers in the text, so they hold under any user time format.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/names.h"
#include "sync/run.h"
#include "test_support.h"
#include "util/strings.h"

using namespace qs;
using namespace qs::sync;

namespace {

// The rows cover reserved device stems with and without extensions, separators, drive and share
// prefixes, stream colons, control and wildcard characters, trailing dots and spaces, and the
// 255-character limit; COM10, CONSOLE and nul_x show that only the exact stems are refused.
TEST(ManifestNames, OnlyPlainFileNamesAreUsable) {
    struct Row {
        std::wstring name;
        bool usable;
    };
    const Row rows[] = {
        {L"OptiFine_1.12.2_HD_U_E3.jar", true},
        {L"Мод с пробелами.jar", true},
        {L"jei-1.12.2-4.15.0.291.jar", true},
        {L".hidden.jar", true},
        {L"", true},  // kept as a missing entry; nothing can be written under it
        {L"..", false},
        {L".", false},
        {L"..\\evil.jar", false},
        {L"../evil.jar", false},
        {L"a..b.jar", false},
        {L"sub\\x.jar", false},
        {L"sub/x.jar", false},
        {L"C:\\Windows\\x.jar", false},
        {L"C:x.jar", false},
        {L"\\\\server\\share\\x.jar", false},
        {L"a.jar:stream", false},
        {L"CON", false},
        {L"con.jar", false},
        {L"NUL .txt", false},
        {L"Com1.jar", false},
        {L"LPT9", false},
        {L"COM\u00B9.jar", false},
        {L"CONOUT$", false},
        {L"COM10.jar", true},
        {L"CONSOLE.jar", true},
        {L"nul_x.jar", true},
        {L"bad\x01.jar", false},
        {L"line\r\nbreak.jar", false},
        {L"tab\t.jar", false},
        {L"del\x7F.jar", false},
        {L"star*.jar", false},
        {L"what?.jar", false},
        {L"quote\".jar", false},
        {L"less<.jar", false},
        {L"more>.jar", false},
        {L"pipe|.jar", false},
        {L"trailing.", false},
        {L"trailing ", false},
        {std::wstring(255, L'a'), true},
        {std::wstring(256, L'a'), false},
    };
    for (const Row& row : rows) {
        // The name is passed through DisplayName so that a row with control characters still gives
        // a one-line trace.
        SCOPED_TRACE(WideToUtf8(DisplayName(row.name)));
        EXPECT_EQ(IsUsableName(row.name), row.usable);
    }
    // IsUsableName accepts the empty name and IsPlainFileName rejects it, so code that writes
    // files needs the stricter check.
    EXPECT_FALSE(IsPlainFileName(L"")) << "the empty name is usable only as a missing entry";
}

// Control characters are shown escaped so that a name keeps to one log line; everything else,
// however long, is shown as it is.
TEST(ManifestNames, DisplayNameKeepsOneLogLineAndTheWholeName) {
    struct Row {
        const char* name;
        std::wstring input, shown;
    };
    const Row rows[] = {
        {"line breaks and controls", L"a\r\nb\x01.jar", L"a\\x0D\\x0Ab\\x01.jar"},
        {"Cyrillic", L"Мод.jar", L"Мод.jar"},
        {"the longest plain name", std::wstring(251, L'n') + L".jar", std::wstring(251, L'n') + L".jar"},
        {"longer than any file name", std::wstring(5000, L'x'), std::wstring(5000, L'x')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DisplayName(row.input), row.shown);
    }
}

TEST(ManifestNames, ModUrlEncodesOnlyWhatWouldChangeTheAddress) {
    const std::wstring base = L"https://host/q";
    // Characters such as + ( ) [ ] stay as they are, while space, # and % are percent-encoded;
    // non-ASCII text is encoded as UTF-8 bytes, so М becomes %D0%9C.
    EXPECT_EQ(ModUrl(base, L"/mods3/", L"jei-1.12.2_4+x(1)[a].jar"), L"https://host/q/mods3/jei-1.12.2_4+x(1)[a].jar");
    EXPECT_EQ(ModUrl(base, L"/mods3/", L"a b#c%d.jar"), L"https://host/q/mods3/a%20b%23c%25d.jar");
    EXPECT_EQ(ModUrl(base, L"/mods3/", L"Мод.jar"), L"https://host/q/mods3/%D0%9C%D0%BE%D0%B4.jar");
}

TEST(ManifestNames, DeletionTargetMustLieDirectlyInTheFolder) {
    test::TempDir dir;
    const std::wstring folder = dir.Path() + L"\\mods\\1.12.2\\";
    EXPECT_TRUE(IsDirectlyInside(folder + L"a.jar", folder));
    // Only the folder is lowercased here, so the comparison must ignore ASCII case.
    EXPECT_TRUE(IsDirectlyInside(folder + L"A.JAR", AsciiLowerCase(folder)));
    EXPECT_FALSE(IsDirectlyInside(folder + L"..\\a.jar", folder));
    EXPECT_FALSE(IsDirectlyInside(folder + L"sub\\a.jar", folder));
    EXPECT_FALSE(IsDirectlyInside(folder, folder));
    // The folder "1.12.2x" shares the folder's text up to the final backslash, so a plain prefix
    // match would be wrong here.
    EXPECT_FALSE(IsDirectlyInside(dir.Path() + L"\\mods\\1.12.2x\\a.jar", folder));
}

TEST(RunSizes, KilobytesRoundHalfToEven) {
    struct Row {
        long long bytes, kb;
    };
    // Ties go to the even result: 512 bytes is 0.5 KB and gives 0, 1536 is 1.5 and gives 2, 2560
    // is 2.5 and gives 2, and 2561 gives 3. A negative count gives 0. The last row is 2^43-1
    // bytes, which rounds up to 2^33 KB.
    const Row rows[] = {{0, 0},         {-5, 0},     {511, 0},     {512, 0},          {513, 1},
                        {1023, 1},      {1024, 1},   {1535, 1},    {1536, 2},         {2560, 2},
                        {2561, 3},      {3584, 4},   {12582912, 12288}, {0x7FFFFFFFFFFLL, 8589934592LL}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(KbRounded(row.bytes), row.kb);
    }
}

// The numbers of a time text, whatever the separators and padding of the user's format.
std::vector<int> Numbers(const std::wstring& text) {
    std::vector<int> out;
    // The value -1 means that no digits are pending, so a run of separators adds nothing to the
    // result.
    int current = -1;
    // The added space ends the text on a non-digit, which pushes the final number; "0:01:01" gives
    // {0, 1, 1}.
    for (wchar_t c : text + L" ") {
        if (c >= L'0' && c <= L'9') {
            current = (current < 0 ? 0 : current * 10) + (c - L'0');
        } else if (current >= 0) {
            out.push_back(current);
            current = -1;
        }
    }
    return out;
}

TEST(RunReportText, ElapsedTimeAsATimeOfDayWithoutWholeDays) {
    struct Row {
        unsigned long long ms;
        std::vector<int> hms;
    };
    // A value of 61999 ms gives 0:01:01 because fractions are cut, not rounded. A value of
    // 25:02:03 drops the whole day and shows 1:02:03. A value of 23:59:59.999 stays at 23:59:59.
    const Row rows[] = {{0, {0, 0, 0}}, {61999, {0, 1, 1}}, {(25 * 3600 + 2 * 60 + 3) * 1000ULL, {1, 2, 3}},
                        {(23 * 3600 + 59 * 60 + 59) * 1000ULL + 999, {23, 59, 59}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ms);
        EXPECT_EQ(Numbers(ElapsedText(row.ms)), row.hms);
    }
    // The arguments are the time text, the files obtained, the files listed and the kilobytes, and
    // the report's three lines are joined with CRLF.
    EXPECT_EQ(RunReport(L"0:00:05", 3, 4, 120),
              L"======Завершение загрузки=======\r\nПрошло времени: 0:00:05\r\nОбъем загруженых файлов(3 из 4): 120 Кб");
}

}  // namespace
