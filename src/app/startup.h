#pragma once
// The process entry's start-up sequence.
#include "app/update_swap.h"

namespace qs {
// timings: the self-update's waits (update_swap.h).
int RunProgram(const SwapTimings& timings);
}
