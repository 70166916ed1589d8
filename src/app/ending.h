#pragma once
// The end of the process while transfers may still be running.
#include <windows.h>

namespace qs {

// How long the end waits for running transfers to notice that they are cancelled.
constexpr DWORD kTransferEndWaitMs = 2000;

// Returns at once when no download is running. Otherwise cancels every transfer, gives them up
// to kTransferEndWaitMs to end (and remove their temporaries), removes the temporaries of those
// still running, and ends the process with exitCode: a transfer that the network still holds
// (a call that the platform cannot interrupt) ends with the process, not after it.
void EndRunningTransfers(UINT exitCode);

}  // namespace qs
