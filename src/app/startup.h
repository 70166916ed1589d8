#pragma once
// The process entry's start-up sequence.
namespace qs {
int RunProgram();
}
