// The process entry.
#include <windows.h>

#include "app/startup.h"
#include "util/window_base.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int code = 0;
    qs::Guarded(nullptr, [&] { code = qs::RunProgram(); });
    return code;
}
