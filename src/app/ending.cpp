#include "app/ending.h"

#include "net/temp_files.h"
#include "net/watchdog.h"

namespace qs {

void EndRunningTransfers(UINT exitCode) {
    if (net::TransfersInProgress() == 0) return;
    net::CancelTransfers();
    net::WaitForTransfersToEnd(kTransferEndWaitMs);
    net::RemoveLiveTempFiles();
    // Not ExitProcess: the platform's libraries would be told to shut down while a thread may
    // still be inside one of them, which is where an ending process can hang.
    TerminateProcess(GetCurrentProcess(), exitCode);
}

}  // namespace qs
