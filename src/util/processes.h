#pragma once
// Starting programs and looking for running ones.
#include <string>

namespace qs {

// Starts a program without waiting for it. Raises OsError when it cannot be started and
// AppError ("Assertion failure") for an empty command line.
void RunProcess(const std::wstring& commandLine, int showMode);

// True when the file name of some running process begins with name (A-Z folded).
bool IsProcessRunning(const std::wstring& name);

// The full path of a program of the system folder (GetSystemDirectoryW + "\" + fileName), so
// that a file of the same name beside this program or in the current folder is never started
// in its place. Empty when the system folder cannot be read.
std::wstring SystemProgramPath(const std::wstring& fileName);

}  // namespace qs
