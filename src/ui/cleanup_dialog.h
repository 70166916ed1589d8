#pragma once
// The extra-file cleanup dialog: created hidden at start-up, shown after a run when the check
// found removable files.
#include <windows.h>

#include "skin/skin_form.h"

namespace qs {

class TOrvandel;

class TOrvandel2 : public skin::SkinForm {
public:
    static constexpr const wchar_t* kClassName = L"TOrvandel2";
    void Create(HWND owner, TOrvandel* mainWindow);

private:
    TOrvandel* main_ = nullptr;
};

}  // namespace qs
