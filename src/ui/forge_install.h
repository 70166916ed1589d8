#pragma once
// The Forge installer, fetched from the distribution host into the game folder and handed to
// the shell from the main window's "Forge Install" title-bar item.
#include <windows.h>

#include <functional>
#include <string>

#include "game/program_start.h"

namespace qs {

constexpr wchar_t kForgeInstallerName[] = L"forge-1.12.2-14.23.2.2629-installer-win.exe";

// The shell's open of the fetched installer.
using ForgeShellOpen = ShellOpen;

// Test seams: where the installer is fetched from (empty: the distribution host) and what opens
// it (empty: the shell, or SetShellOpenForTest's seam). A test uses them where the real thing
// cannot be arranged: a host that does not answer, and an open of a file that never arrived.
void SetForgeBaseUrlForTest(std::wstring baseUrl);
void SetForgeShellOpenForTest(std::function<void(const ForgeShellOpen&)> open);

}  // namespace qs
