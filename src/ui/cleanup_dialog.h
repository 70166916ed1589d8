#pragma once
// The extra-file cleanup dialog: created hidden at start-up, shown in the main window's place
// when the check found removable files. It lists them with check boxes (checked = delete),
// deletes the checked ones, remembers the others in the keep-list "WhiteList" and hands the
// screen back to the main window.
#include <windows.h>

#include <string>
#include <vector>

#include "skin/skin_form.h"
#include "util/ini_file.h"

namespace qs {

class MainWindow;

class CleanupDialog : public skin::SkinForm {
public:
    static constexpr const wchar_t* kClassName = L"TOrvandel2";
    void Create(HWND owner, MainWindow* mainWindow);

    // Shows the dialog (OnShow fills the list first).
    void Show();

    void OnShow();
    void OnDeleteClick();
    void OnFrameMouseDown();

    // The check list: one item per removable file, checked = delete.
    int ItemCount() const;
    std::wstring ItemText(int index) const;
    bool Checked(int index) const;
    void SetChecked(int index, bool checked);

    // The dialog's size at its DPI (553 x 279 in the design).
    SIZE DesignSize() const;

    HWND listGroup = nullptr, promptLabel = nullptr, deleteList = nullptr, deleteButton = nullptr;

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnControlEvent(skin::ControlEvent event, HWND control) override;
    void OnCommand(HWND control, WORD code) override;
    void OnDpiApplied(int oldDpi) override;

private:
    void CreateControls();
    void Toggle(int index);
    void HandBack();
    static LRESULT CALLBACK GroupSubclass(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                          DWORD_PTR data);
    static LRESULT CALLBACK ListSubclass(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR data);

    MainWindow* main_ = nullptr;
};

// The setting "WhiteList" read whole, however long it has grown.
std::wstring ReadKeepList(const IniFile& settings);

}  // namespace qs
