// The extra settings tool ("Setups+", the "Setups" option and the end-of-run hook).
#include <windows.h>

#include "build_config.h"
#include "game/program_start.h"
#include "sync/manifest.h"
#include "sync/manifest_acceptance.h"
#include "sync/transfer.h"
#include "ui/application.h"
#include "ui/main_window.h"
#include "util/errors.h"
#include "util/files.h"

namespace qs {

bool MainWindow::FetchAndStartSetupsTool() {
    // One fetch at a time: a second start would delete and open the file the first is writing.
    if (checkRunning_) return false;  // nothing starts while the check runs
    if (setupsFetching_) {
        Console(L"Дополнительные настройки уже загружаются.");
        return false;
    }
    setupsFetching_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{setupsFetching_};

    ChangeLayout(Layout::OneBar);
    const TaskbarReport::Fetch taskbarFetch(Taskbar());
    const std::wstring tool = GameFolder + L"\\Settingss.exe";
    if (FileExists(tool)) DeleteFileW(tool.c_str());
    DownloadOptions options;
    options.progressBar = ProgressBar(1);
    options.expected = ServedPrograms().settingsTool;
    options.onRetry = [this](int attempt) { Console(sync::RetryLine(attempt, L"Settingss.exe")); };
    const DownloadResult download =
        sync::DownloadBesideMessages(std::wstring(QS_DISTRIBUTION_BASE_URL) + L"/Settingss.exe", tool, options);
    if (download.LocalFailure()) {
        // The game folder cannot take the file: the default error report tells why.
        ChangeLayout(Layout::Actions);
        throw OsError(download.systemError, tool);
    }
    const bool downloaded = download.ok;
    // A tool that the manifest describes is started only as the manifest describes it.
    if (!downloaded && (options.expected.Any() || options.expected.invalid)) {
        Console(L" ! Ошибка загрузки: Settingss.exe");
        Console(sync::FailureReasonLine(download));
        ChangeLayout(Layout::Actions);
        return false;
    }
    // Opened also when this download failed but an earlier copy could not be deleted (it runs);
    // a file that is not there is not handed to the shell, nor anything once the program is ending.
    // Held from its check until the shell has started it: the tool that runs is the one checked.
    if (FileExists(tool) && !dispatchTimer.closing &&
        OpenFetchedProgram(ShellOpen{Application::Instance().Window(), L"open", tool, GameFolder + L"\\", SW_SHOWNORMAL},
                           options.expected) == ProgramStart::NotVerified)
        ReportChangedAfterCheck(L"Settingss.exe");
    ChangeLayout(Layout::Actions);
    return downloaded;
}

sync::ProgramExpectations MainWindow::ServedPrograms() const {
    // The manifest as the last check or the start-up accepted it; without one, nothing is known.
    // Under the operators' keys a program that no accepted manifest pins is not taken.
    const sync::Manifest manifest = AcceptedManifest ? AcceptedManifest->manifest : sync::Manifest{};
    return sync::UnderTrust(manifest, sync::BuiltInTrust()).programs;
}

void MainWindow::ReportChangedAfterCheck(const std::wstring& program) {
    Console(L" ! Не запущен: " + program);
    Console(L"Причина: файл изменился после проверки");
}

void MainWindow::OnSetupsItemClick() { FetchAndStartSetupsTool(); }

void MainWindow::OnSetupsCheckMouseUp() {
    ParkFocus();
    if (SendMessageW(setupsCheck, BM_GETCHECK, 0, 0) == BST_CHECKED)
        Console(Heading{true},
                L"   Доп. настройки будут открыты при следующем\r\nзапуске синхронизации.\r\n   Вы можете запустить их "
                L"вручную, нажав «Setups+»\r\nв заголовке программы.");
    else
        Console(Heading{true},
                L"   Дополнительные настройки больше не откроются.\r\n   Вы можете запустить их вручную, нажав "
                L"«Setups+»\r\nв заголовке программы.");
    SaveSettings();
}

}  // namespace qs
