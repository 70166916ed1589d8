#pragma once
// Starting a program fetched from the distribution host (the Forge installer, Settingss.exe): the
// shell's "open", without waiting for it, of the file that was checked. The file is held from
// its check until the shell has started it, so that no other process can swap it in between.
#include <windows.h>

#include <functional>
#include <string>

#include "net/file_expectation.h"

namespace qs {

// The shell's open of a fetched program, as it is asked for.
struct ShellOpen {
    HWND owner;
    std::wstring verb;
    std::wstring file;
    std::wstring folder;  // working folder
    int show;
};

enum class ProgramStart {
    Opened,       // handed to the shell (whose own failure is not reported)
    NotVerified,  // the file at the path is not what expected gives (or could not be held to tell)
};

// Holds request.file and, where expected says anything (or is invalid), checks the held bytes
// against it; only a file that passes is handed to the shell, while it is still held. With no
// expectation at all the file is opened as it is (held while the shell starts it where it can
// be), also when it is missing: the shell's failure then is not reported. A caller's own test
// seam, where given, opens the file in the shell's place.
ProgramStart OpenFetchedProgram(const ShellOpen& request, const net::FileExpectation& expected,
                                const std::function<void(const ShellOpen&)>& openForTest = nullptr);

// Test seam: what opens every fetched program in the shell's place (nullptr: ShellExecuteExW).
// It is called while the file is held.
void SetShellOpenForTest(std::function<void(const ShellOpen&)> open);

}  // namespace qs
