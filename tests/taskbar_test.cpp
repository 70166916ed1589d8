// Progress on the taskbar entry: what a run, a check and the tool downloads show, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync_fixture.h"
#include "ui/taskbar_progress.h"
#include "util/strings.h"

using namespace qs;
using namespace qs::test;

namespace {

using Calls = std::vector<std::string>;

// Records the calls made on the taskbar entry.
class RecordedTaskbar : public TaskbarProgress {
public:
    explicit RecordedTaskbar(Calls& calls) : calls_(calls) {}
    bool SetState(TaskbarState state) override {
        static const char* const names[] = {"none", "indeterminate", "normal", "error"};
        calls_.push_back(std::string("state ") + names[static_cast<int>(state)]);
        return true;
    }
    bool SetValue(unsigned long long done, unsigned long long total) override {
        calls_.push_back("value " + std::to_string(done) + "/" + std::to_string(total));
        return true;
    }
    bool FlashOnce() override {
        calls_.push_back("flash");
        return true;
    }

private:
    Calls& calls_;
};

std::string Join(const Calls& calls) {
    std::string out;
    for (const auto& c : calls) out += c + "; ";
    return out;
}

}  // namespace

TEST(TaskbarReport, ShowsEachPhaseAndPutsBackWhatAFetchCovered) {
    Calls calls;
    TaskbarReport report(std::make_unique<RecordedTaskbar>(calls));
    report.CheckStarted();  // nothing shown, nothing to clear
    report.RunStarted(2);
    report.FileFinished(true);
    report.FileFinished(false);
    report.FetchStarted();  // the extra settings tool at the end of the run
    report.FetchEnded();
    report.RunEnded(true);  // in front: no flash
    EXPECT_TRUE(report.ErrorShown());
    // The Forge installer while the error is kept: the error comes back after it.
    report.FetchStarted();
    report.FetchEnded();
    report.CheckStarted();
    EXPECT_FALSE(report.ErrorShown());
    // A run without failures, ended behind another window.
    report.RunStarted(1);
    report.FileFinished(true);
    report.RunEnded(false);
    const Calls expected = {"state normal", "value 0/2", "value 1/2", "value 2/2", "state indeterminate",
                            "state normal", "value 2/2", "state error", "state indeterminate", "value 2/2",
                            "state error", "state none", "state normal", "value 0/1", "value 1/1",
                            "state none", "flash"};
    EXPECT_EQ(calls, expected) << Join(calls);
}

TEST(TaskbarReport, TheSystemTaskbarTakesEveryCall) {
    Application::Instance().Initialize(L"Brevalo Update");
    auto taskbar = MakeSystemTaskbarProgress(Application::Instance().Window());
    EXPECT_TRUE(taskbar->SetState(TaskbarState::Normal));
    EXPECT_TRUE(taskbar->SetValue(1, 3));
    EXPECT_TRUE(taskbar->SetState(TaskbarState::Error));
    EXPECT_TRUE(taskbar->SetState(TaskbarState::Indeterminate));
    EXPECT_TRUE(taskbar->SetState(TaskbarState::None));
    EXPECT_TRUE(taskbar->FlashOnce());
}

namespace {

class TaskbarRunTest : public SyncWindowTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        SyncWindowTest::SetUp();
        window->UseTaskbar(std::make_unique<RecordedTaskbar>(calls));
        // Three missing mods, the second of which the host does not have.
        PutManifest("[modlist]\r\nCount=3\r\nmod1=alpha.jar\r\nmod2=beta.jar\r\nmod3=gamma.jar\r\n[dellist]\r\nCount=0\r\n");
        PutMod(L"alpha.jar", Body(3000, 'a'));
        PutMod(L"beta.jar", "", "404");
        PutMod(L"gamma.jar", Body(5000, 'g'));
    }
    void TearDown() override {
        if (other) DestroyWindow(other);
        SyncWindowTest::TearDown();
    }
    // Another window in front, as when the player switched away during the run.
    void PutAnotherWindowInFront() {
        other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        PumpFor(50);  // first what showing the window posted: it hands the activation to the window
        SetForegroundWindow(other);
    }
    Calls calls;
    HWND other = nullptr;
};

}  // namespace

TEST_P(TaskbarRunTest, ARunWithOneFailureShowsItsFilesThenTheErrorUntilTheNextCheck) {
    const bool turbo = GetParam();
    window->OnCheckClick();
    ASSERT_EQ(window->LastCheck->missing.size(), 3u);
    EXPECT_TRUE(calls.empty()) << Join(calls);

    PutAnotherWindowInFront();
    ASSERT_NE(GetForegroundWindow(), window->Handle());
    SetCheck(window->turboCheck, turbo);
    window->OnSyncClick();
    ASSERT_TRUE(PumpUntil([&] { return !calls.empty() && calls.back() == "flash"; }, 60000)) << Join(calls);
    const Calls run = {"state normal", "value 0/3", "value 1/3", "value 2/3", "value 3/3", "state error", "flash"};
    EXPECT_EQ(calls, run) << Join(calls);

    calls.clear();
    window->OnCheckClick();
    EXPECT_EQ(calls, Calls{"state none"}) << Join(calls);
}

INSTANTIATE_TEST_SUITE_P(SequentialAndTurbo, TaskbarRunTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Turbo" : "Sequential"; });
