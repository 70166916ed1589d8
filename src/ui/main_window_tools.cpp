// The Forge installer and the extra settings tool. (Being built.)
#include "ui/main_window.h"

namespace qs {

bool TOrvandel::StartSetupsPlus() { return false; }
void TOrvandel::sTitleBar1Items0MouseUp() {}

}  // namespace qs
