// Settings, the game folder's validation and its buttons. (Being built: only what start-up needs.)
#include "ui/main_window.h"

namespace qs {

void TOrvandel::LoadSettings() {}
void TOrvandel::SaveSettings() {}
bool TOrvandel::ReadLauncherGameDir() { return false; }
void TOrvandel::ValidateGameFolder() {}
void TOrvandel::Timer5Timer() { ValidateGameFolder(); }
void TOrvandel::sButtonSetFolderClick() {}
void TOrvandel::sButtonCopyTLClick() {}
void TOrvandel::sButtonOpenFolderClick() {}
void TOrvandel::sEdit1DblClick() {}
void TOrvandel::sEdit1Enter() { FocusSink(); }

}  // namespace qs
