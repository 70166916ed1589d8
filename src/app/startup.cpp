#include "app/startup.h"

#include <windows.h>

#include "app/self_update.h"
#include "app/version.h"
#include "ui/application.h"
#include "ui/animation.h"
#include "ui/cleanup_dialog.h"
#include "ui/main_window.h"
#include "util/all_in_one.h"
#include "util/files.h"
#include "util/ini_file.h"

namespace qs {

int RunProgram() {
    Application& app = Application::Instance();
    // The taskbar entry bears the application title from the first moment on.
    app.Initialize(L"Brevalo Update");
    SetAnimationOwner(app.Window());

    ActivateRunningInstance(MainWindow::kClassName);

    const std::wstring dataFolder = ExpandEnvVars(L"%appdata%") + L"\\Tamberwick\\Quillsync";
    if (!DirectoryExists(dataFolder)) ForceDirectories(dataFolder);
    {
        IniFile startupUpdateIni(dataFolder + L"\\Update.ini");
        // The self-update check runs here, before any window of the program exists.
        ApplyOfflineTestSwitch();
        CheckForUpdate(dataFolder, ProgramVersion, startupUpdateIni, app.Window());
        SetForegroundWindow(app.Window());
    }
    // Asked to close while the update check showed its warning: nothing more is started.
    if (app.CloseRequested()) return 0;

    ActivateRunningInstance(MainWindow::kClassName);

    app.Initialize(L"Brevalo Update");
    MainWindow main;
    CleanupDialog cleanup;
    main.Create(app.Window());
    cleanup.Create(app.Window(), &main);
    main.SetCleanupDialog(&cleanup);
    app.SetMainForm(main.Handle());
    return app.Run();
}

}  // namespace qs
