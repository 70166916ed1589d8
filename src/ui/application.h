#pragma once
// The application object: a hidden owner window that owns every form (as the taskbar entry's
// owner and the owner of the animation timer), the application title, and the end of the
// message loop.
#include <windows.h>

#include <string>

#include "util/window_base.h"

namespace qs {

class Application : public WindowBase {
public:
    static Application& Instance();

    // Creates the hidden window (once) and sets the application title.
    void Initialize(const std::wstring& title);
    HWND Window() const { return Handle(); }
    // The main form: restored and raised when another copy asks for it.
    void SetMainForm(HWND form) { mainForm_ = form; }
    HWND MainForm() const { return mainForm_; }
    // Ends the message loop.
    void Terminate();
    // A close request came before there was a main form (the start-up then ends).
    bool CloseRequested() const { return closeRequested_; }
    // Runs the message loop until Terminate; returns the exit code.
    int Run();

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    Application() = default;
    HWND mainForm_ = nullptr;
    bool closeRequested_ = false;
};

}  // namespace qs
