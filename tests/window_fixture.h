#pragma once
// A real main window (and the hidden cleanup dialog) in this test process, with its data folder
// in a private %APPDATA%.
#include <gtest/gtest.h>

#include <memory>

#include "test_support.h"
#include "ui/animation.h"
#include "ui/application.h"
#include "ui/cleanup_dialog.h"
#include "ui/main_window.h"

namespace qs::test {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        appData = std::make_unique<TempDir>();
        SetEnvironmentVariableW(L"APPDATA", appData->Path().c_str());
        Application::Instance().Initialize(L"Brevalo Update");
        SetAnimationOwner(Application::Instance().Window());
    }
    void TearDown() override {
        CancelAnimations();
        dialog.reset();
        window.reset();
        appData.reset();
    }
    // Creates the windows; with startTimers false, startTimer is stopped before it can fire.
    void CreateWindows(bool startTimers = true) {
        window = std::make_unique<MainWindow>();
        dialog = std::make_unique<CleanupDialog>();
        window->Create(Application::Instance().Window());
        dialog->Create(Application::Instance().Window(), window.get());
        window->SetCleanupDialog(dialog.get());
        Application::Instance().SetMainForm(window->Handle());
        if (!startTimers) window->SetTimerEnabled(window->startTimer, false);
    }
    RECT Outer() const { return window->Bounds(); }
    int OuterWidth() const { return Outer().right - Outer().left; }
    int OuterHeight() const { return Outer().bottom - Outer().top; }

    std::unique_ptr<TempDir> appData;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<CleanupDialog> dialog;
};

std::wstring WindowTextOf(HWND hwnd);
bool HasStyle(HWND hwnd, LONG style);  // the WS_VISIBLE / WS_DISABLED bits of the window itself

}  // namespace qs::test
