// The swap's record and the hold: their text, what a start does about each step, and the
// replacement of the files as a whole.
#include <gtest/gtest.h>

#include <functional>

#include "app/update_journal.h"
#include "test_support.h"
#include "util/files.h"

using namespace qs;
using namespace qs::test;

namespace {

SwapJournal SampleJournal() {
    SwapJournal j;
    j.step = SwapStep::Trial;
    j.folder = L"C:\\Игры\\Quillsync";
    j.oldName = L"Квиллсинк 100%.exe";
    j.oldVersion = L"1.2.6.2";
    j.newVersion = L"9.9.9.9 бета=2";
    j.updateName = L"01234567890123456789.exe";
    j.releaseName = L"Quillsync Brevalo v9.9.9.9 бета=2.exe";
    j.identity.bytes = 1234567;
    for (size_t i = 0; i < j.identity.sha256.size(); ++i) j.identity.sha256[i] = static_cast<unsigned char>(i * 7);
    j.watcher = {4242, 133000000000000000ull};
    j.trial = {77, 133000000000000123ull};
    j.reason = L"новая версия завершилась при запуске (код 3)";
    return j;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

TEST(SwapJournal, EveryStepReadsBackAsWritten) {
    for (SwapStep step : {SwapStep::Place, SwapStep::Name, SwapStep::Trial, SwapStep::Proved, SwapStep::Failed}) {
        SwapJournal j = SampleJournal();
        j.step = step;
        SCOPED_TRACE(JournalText(j));
        EXPECT_EQ(ParseJournal(JournalText(j)), j);
    }
    // No process yet, no reason yet.
    SwapJournal fresh = SampleJournal();
    fresh.trial = {};
    fresh.reason.clear();
    EXPECT_EQ(ParseJournal(JournalText(fresh)), fresh);
}

TEST(SwapJournal, ARecordThatIsNotWholeIsRefused) {
    const std::string good = JournalText(SampleJournal());
    ASSERT_TRUE(ParseJournal(good).has_value());
    struct Row {
        const char* name;
        std::string text;
    };
    const Row rows[] = {
        {"empty", ""},
        {"cut in the middle", good.substr(0, good.size() / 2)},
        {"without its last line", good.substr(0, good.rfind("reason="))},
        {"another section", Replaced(good, "[Swap]", "[Hold]")},
        {"an unknown step", Replaced(good, "step=trial", "step=done")},
        {"a key twice", good + "step=place\r\n"},
        {"an unknown key", good + "extra=1\r\n"},
        {"a folder in the old name", Replaced(good, "old=", "old=..\\")},
        {"a folder in the release name", Replaced(good, "release=", "release=C:")},
        {"an empty download name", Replaced(good, "update=01234567890123456789.exe", "update=")},
        {"a size that is no number", Replaced(good, "bytes=1234567", "bytes=12x")},
        {"a short hash", Replaced(good, "sha256=00", "sha256=")},
        {"a process without its time", Replaced(good, "watcher=4242/133000000000000000", "watcher=4242")},
        {"a bare carriage return", Replaced(good, "reason=", "reason=\r")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(ParseJournal(row.text).has_value());
    }
}

// What a program that starts does about a record that no live watcher looks after.
TEST(SwapJournal, EachStepIsFinishedOrUndoneByWhoeverStarts) {
    using A = RecoveryAction;
    struct Row {
        SwapStep step;
        bool trialRunning;
        A trial, newFile, oldFile, other;  // by role
    };
    const Row rows[] = {
        // Interrupted before the new program ran: it is undone, unless it is the one starting.
        {SwapStep::Place, false, A::Leave, A::BecomeTrial, A::Undo, A::Undo},
        {SwapStep::Name, false, A::Leave, A::BecomeTrial, A::Undo, A::Undo},
        // On trial: the trial goes on; a trial left without watcher is watched; an ended one failed.
        {SwapStep::Trial, true, A::RunAsTrial, A::Watch, A::Watch, A::Watch},
        {SwapStep::Trial, false, A::RunAsTrial, A::BecomeTrial, A::Rollback, A::Rollback},
        // Judged failed: the rollback is completed (a trial still running is ended by it).
        {SwapStep::Failed, true, A::Leave, A::Rollback, A::Rollback, A::Rollback},
        {SwapStep::Failed, false, A::Leave, A::BecomeTrial, A::Rollback, A::Rollback},
        // Proved: the old file goes; the old program itself hands over to the new one.
        {SwapStep::Proved, false, A::Leave, A::Finish, A::HandOver, A::Finish},
        {SwapStep::Proved, true, A::Leave, A::Finish, A::HandOver, A::Finish},
    };
    for (const Row& row : rows) {
        SwapJournal j;
        j.step = row.step;
        const std::string text = JournalText(j);
        SCOPED_TRACE(text.substr(0, text.find("\r\nfolder")) + (row.trialRunning ? " (trial running)" : ""));
        EXPECT_EQ(DecideRecovery(row.step, SwapRole::Trial, row.trialRunning), row.trial);
        EXPECT_EQ(DecideRecovery(row.step, SwapRole::NewFile, row.trialRunning), row.newFile);
        EXPECT_EQ(DecideRecovery(row.step, SwapRole::OldFile, row.trialRunning), row.oldFile);
        EXPECT_EQ(DecideRecovery(row.step, SwapRole::Other, row.trialRunning), row.other);
    }
}

TEST(HeldUpdate, HeldOnlyWhileTheManifestNamesThatVersion) {
    const HeldUpdate hold{L"9.9.9.9", L"новая версия не запустилась за 60 с"};
    EXPECT_EQ(ParseHold(HoldText(hold)), hold);
    EXPECT_EQ(ParseHold(HoldText(HeldUpdate{L"", L"x"})), (HeldUpdate{L"", L"x"}));
    EXPECT_FALSE(ParseHold("[Hold]\r\nversion=1\r\n").has_value());
    EXPECT_FALSE(ParseHold("[Swap]\r\nversion=1\r\nreason=x\r\n").has_value());
    EXPECT_EQ(HoldLine(hold), L"Обновление до версии 9.9.9.9 отложено: новая версия не запустилась за 60 с.");

    struct Row {
        const char* name;
        std::optional<HeldUpdate> hold;
        const wchar_t* published;
        bool held;
    };
    const Row rows[] = {
        {"the held version", hold, L"9.9.9.9", true},
        {"a third version", hold, L"9.9.9.10", false},
        {"compared exactly", hold, L"9.9.9.9 ", false},
        {"nothing held", std::nullopt, L"9.9.9.9", false},
        {"an empty version held", HeldUpdate{L"", L"x"}, L"", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsHeld(row.hold, row.published), row.held);
    }
}

// A reader finds the old record or the new one, never a part: a write that cannot be completed
// leaves the old one.
TEST(SwapJournal, ReplacedAsAWholeOrNotAtAll) {
    TempDir data;
    const std::wstring path = data / kSwapJournalName;
    SwapJournal j = SampleJournal();
    EXPECT_FALSE(ReadJournal(path).has_value());
    ASSERT_TRUE(WriteJournal(path, j));
    EXPECT_EQ(ReadJournal(path), j);
    j.step = SwapStep::Proved;
    ASSERT_TRUE(WriteJournal(path, j));
    EXPECT_EQ(ReadJournal(path), j);
    EXPECT_EQ(FilesIn(data.Path()).size(), 1u);

    // The temporary's name is taken by a folder: nothing changes.
    ASSERT_TRUE(CreateDirectoryW((path + L".new").c_str(), nullptr));
    SwapJournal later = j;
    later.step = SwapStep::Failed;
    EXPECT_FALSE(WriteJournal(path, later));
    EXPECT_EQ(ReadJournal(path), j);
    RemoveDirectoryW((path + L".new").c_str());

    // A damaged file is no record.
    WriteFileBytes(path, JournalText(j).substr(0, 40));
    EXPECT_FALSE(ReadJournal(path).has_value());
    const std::wstring holdPath = data / kHeldUpdateName;
    ASSERT_TRUE(WriteHold(holdPath, HeldUpdate{L"9.9.9.9", L"x"}));
    EXPECT_EQ(ReadHold(holdPath), (HeldUpdate{L"9.9.9.9", L"x"}));
}
