#include "ui/cleanup_dialog.h"

namespace qs {

void TOrvandel2::Create(HWND owner, TOrvandel* mainWindow) {
    main_ = mainWindow;
    skin::FrameStyle style;
    style.border = 8;
    style.sizeable = true;
    style.closeBox = false;
    style.exStyle = WS_EX_TOPMOST;
    CreateForm(kClassName, L"Очистка лишних файлов", 553, 279, owner, style);
}

}  // namespace qs
