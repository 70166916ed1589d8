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

// Starts the system folder's program of that file name with the arguments, without waiting for
// it and without a search: the full path is both the program and the command line's first
// token. False when it cannot be started.
bool StartSystemProgram(const std::wstring& fileName, const std::wstring& arguments, int showMode);

}  // namespace qs
