#pragma once
// The program's toolbox of operating-system utilities, one header per concern: starting and
// finding programs, finding windows, the environment, measuring and moving files, random
// digits, and the single-instance guard's window side.
#include "util/environment.h"
#include "util/file_size_move.h"
#include "util/instance_guard.h"
#include "util/processes.h"
#include "util/random_digits.h"
#include "util/window_search.h"
