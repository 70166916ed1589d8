// The compatibility check, the synchronisation run and the turbo workers. (Being built.)
#include "ui/main_window.h"

namespace qs {

void TOrvandel::sButtonCheckClick() {}
void TOrvandel::sButtonDownloadClick() {}
void TOrvandel::FinishSyncRun() {}
void TOrvandel::ShowCleanupDialog() {}
void TOrvandel::TurboDispatch() {}
void TOrvandel::FlowRun(int, int, const std::wstring&, const std::wstring&) {}
void TOrvandel::FlowEnded(int) {}
void TOrvandel::sCheckBox2MouseUp() { FocusSink(); }

}  // namespace qs
