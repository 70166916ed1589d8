#pragma once
// The program's toolbox of operating-system utilities.
#include <windows.h>

#include <cstdint>
#include <string>

namespace qs {

// Starts a program without waiting for it. Raises OsError when it cannot be started and
// AppError ("Assertion failure") for an empty command line.
void RunProcess(const std::wstring& commandLine, int showMode);

// The first top-level window in Z order (hidden ones too) whose title contains part, with
// only A-Z folded; 0 when none. An empty part finds nothing.
HWND FindWindowByTitle(const std::wstring& part);

// True when the file name of some running process begins with name (A-Z folded).
bool IsProcessRunning(const std::wstring& name);

// Expands %NAME% references; undefined names stay as they are. Never truncates.
std::wstring ExpandEnvVars(const std::wstring& text);

// Size of the file in bytes; 0 when it does not exist. Raises OsError when it exists but
// cannot be opened.
std::int64_t FileSizeOf(const std::wstring& fileName);

// Moves source to target; with keepExisting an existing target makes it fail, otherwise the
// target is deleted first.
bool MoveFileTo(const std::wstring& source, const std::wstring& target, bool keepExisting);

// Appends count random decimal digits (count 0 to 255) to text and returns it.
std::wstring& RandomDigits(int count, std::wstring& text);

// The single-instance guard: when a top-level window of the class exists, restores and raises
// it and ends this process with exit code 0. Returns false when there is none.
bool ActivateRunningInstance(const wchar_t* className);
void BringInstanceToFront(HWND window);

}  // namespace qs
