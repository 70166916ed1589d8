#include "game/program_start.h"

#include <shellapi.h>

#include "net/held_file.h"

namespace qs {

namespace {

std::function<void(const ShellOpen&)> g_shellOpenForTest;

void Open(const ShellOpen& request, const std::function<void(const ShellOpen&)>& openForTest) {
    if (openForTest) {
        openForTest(request);
        return;
    }
    if (g_shellOpenForTest) {
        g_shellOpenForTest(request);
        return;
    }
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // The start is complete when the call returns: the new process has mapped the file, and from
    // then on it runs the bytes it mapped whatever happens to the file.
    info.fMask = SEE_MASK_NOASYNC;
    info.hwnd = request.owner;
    info.lpVerb = request.verb.c_str();
    info.lpFile = request.file.c_str();
    info.lpDirectory = request.folder.c_str();
    info.nShow = request.show;
    ShellExecuteExW(&info);
}

}  // namespace

ProgramStart OpenFetchedProgram(const ShellOpen& request, const net::FileExpectation& expected,
                                const std::function<void(const ShellOpen&)>& openForTest) {
    const net::HeldFile held(request.file);
    if ((expected.Any() || expected.invalid) && !held.Matches(expected)) return ProgramStart::NotVerified;
    Open(request, openForTest);
    return ProgramStart::Opened;
}

void SetShellOpenForTest(std::function<void(const ShellOpen&)> open) { g_shellOpenForTest = std::move(open); }

}  // namespace qs
