// The Forge installer: fetched into the game folder with progress, then opened by the shell.
#include <windows.h>

#include "build_config.h"
#include "net/download.h"
#include "sync/transfer.h"
#include "util/errors.h"
#include "ui/application.h"
#include "ui/forge_install.h"
#include "ui/main_window.h"
#include "util/files.h"

namespace qs {

namespace {

std::wstring g_baseUrlForTest;
std::function<void(const ForgeShellOpen&)> g_shellOpenForTest;
// True while an installation runs; the download processes window messages, so the title item
// can be released again meanwhile.
bool g_forgeInstallRunning = false;

}  // namespace

void SetForgeBaseUrlForTest(std::wstring baseUrl) { g_baseUrlForTest = std::move(baseUrl); }
void SetForgeShellOpenForTest(std::function<void(const ForgeShellOpen&)> open) { g_shellOpenForTest = std::move(open); }

void MainWindow::OnForgeItemClick() {
    // A second activation during the download would delete the file being written and open it
    // before it is complete; it is refused.
    if (g_forgeInstallRunning || checkRunning_) return;
    g_forgeInstallRunning = true;
    struct Running {
        ~Running() { g_forgeInstallRunning = false; }
    } running;

    const std::wstring gameFolder = GameFolder;
    ChangeLayout(Layout::OneBar);
    const TaskbarReport::Fetch taskbarFetch(Taskbar());
    const std::wstring installer = gameFolder + L"\\" + kForgeInstallerName;
    if (FileExists(installer)) DeleteFileW(installer.c_str());
    const std::wstring base = g_baseUrlForTest.empty() ? std::wstring(QS_DISTRIBUTION_BASE_URL) : g_baseUrlForTest;
    DownloadOptions options;
    options.progressBar = ProgressBar(1);
    options.expected = ServedPrograms().forgeInstaller;
    options.onRetry = [this](int attempt) { Console(sync::RetryLine(attempt, kForgeInstallerName)); };
    // Beside the window's messages, so that a close request ends the program whatever the host does.
    const DownloadResult download = sync::DownloadBesideMessages(base + L"/" + kForgeInstallerName, installer, options);
    if (dispatchTimer.closing) return;  // the program is ending: nothing is opened
    if (download.LocalFailure()) {
        // The game folder cannot take the file: the default error report tells why.
        ChangeLayout(Layout::Actions);
        throw OsError(download.systemError, installer);
    }
    // An installer that the manifest describes is started only as the manifest describes it.
    if (!download && (options.expected.Any() || options.expected.invalid)) {
        Console(L" ! Ошибка загрузки: " + std::wstring(kForgeInstallerName));
        Console(sync::FailureReasonLine(download));
        ChangeLayout(Layout::Actions);
        return;
    }
    // Held from its check until the shell has started it: the installer that runs is the one checked.
    if (OpenFetchedProgram(ShellOpen{Application::Instance().Window(), L"open", installer, gameFolder + L"\\", SW_SHOWNORMAL},
                           options.expected, g_shellOpenForTest) == ProgramStart::NotVerified)
        ReportChangedAfterCheck(kForgeInstallerName);
    ChangeLayout(Layout::Actions);
}

void MainWindow::OnForgeInstallClick() {}

}  // namespace qs
