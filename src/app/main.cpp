// The process entry.
#include <windows.h>

#include "app/startup.h"
#include "util/window_base.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    qs::SwapTimings timings;
#ifdef QS_SWAP_TIMINGS_FROM_ENVIRONMENT
    // A variant built for the tests only: the self-update's waits come from its environment.
    timings = qs::SwapTimingsFromEnvironment(timings);
#endif
    int code = 0;
    qs::Guarded(nullptr, [&] { code = qs::RunProgram(timings); });
    return code;
}
