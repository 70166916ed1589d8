#pragma once
// What the update check has to tell once the main window is up, and the new program's proof.
#include <windows.h>

#include <string>

namespace qs {

class MainWindow;

// A time-stamped line for the status log, written after the welcome entry.
void ReportAtStart(const std::wstring& line);

// Runs on the main window's thread from its creation on: writes the queued lines once the
// welcome entry is in the log and, for a program on trial, records the proof once the window has
// been shown and has answered messages for proofMs (a timer that only fires while the thread
// handles messages), then removes the old program once its process has ended.
void WatchAfterStart(MainWindow& main, bool trial, DWORD proofMs);

}  // namespace qs
