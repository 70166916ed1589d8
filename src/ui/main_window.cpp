#include "ui/main_window.h"

#include "net/download.h"
#include "skin/theme.h"
#include "ui/application.h"
#include "util/all_in_one.h"
#include "util/files.h"

namespace qs {


using skin::ControlEvent;
using skin::Font;

namespace {
const wchar_t kTahoma[] = L"Tahoma";
const wchar_t kComic[] = L"Comic Sans MS";
}  // namespace

TOrvandel::TOrvandel() = default;
TOrvandel::~TOrvandel() = default;

void TOrvandel::Create(HWND owner) {
    skin::FrameStyle style;
    style.border = 3;
    style.closeBox = true;
    CreateForm(kClassName, L"Orvandel", 838, 325, owner, style);
    CreateControls();
    log_.Attach(sMemo1, Handle());
    FormCreate();
    // First position: centred on the screen.
    RECT r = Bounds();
    int w = r.right - r.left, h = r.bottom - r.top;
    SetBounds(GetSystemMetrics(SM_CXSCREEN) / 2 - w / 2, GetSystemMetrics(SM_CYSCREEN) / 2 - h / 2, w, h);
    SetTimerEnabled(Timer1, true);
    ShowWindow(Handle(), SW_SHOW);
    UpdateWindow(Handle());
}

void TOrvandel::CreateControls() {
    HWND client = Client();
    HFONT tahoma = Font(kTahoma, 11);
    HFONT groupFont = Font(kComic, 11, true);
    HFONT big = Font(kComic, 16);
    SendMessageW(client, WM_SETFONT, reinterpret_cast<WPARAM>(tahoma), FALSE);

    sGroupBox1 = skin::CreateGroupBox(client, L"Статус", skin::Box{400, 0, 417, 258}, groupFont, skin::color::Text, false);
    ShowWindow(sGroupBox1, SW_HIDE);
    sMemo1 = skin::CreateMemo(sGroupBox1, skin::Box{8, 16, 401, 234}, Font(kTahoma, 11, true), RGB(230, 238, 255));
    skin::SetControlCursor(sMemo1, IDC_ARROW);
    skin::SetHint(sMemo1, L"Двойной клик чтобы открыть \"Статус.txt\"");

    sGroupBox2 = skin::CreateGroupBox(client, L"Путь к папке с игрой", skin::Box{8, 0, 385, 97}, groupFont,
                                      RGB(230, 238, 255), true);
    sLabel1 = skin::CreateLabel(sGroupBox2, L"Неправильный путь к папке с игрой!", skin::Box{8, 36, 369, 33},
                                Font(kComic, 16), RGB(239, 239, 239));
    sEdit1 = skin::CreateReadOnlyEdit(sGroupBox2, skin::Box{8, 19, 289, 24}, tahoma, RGB(230, 238, 255));
    skin::SetControlCursor(sEdit1, IDC_ARROW);
    skin::SetHint(sEdit1, L"Двойной клик чтобы скопировать в буфер обмена");
    sButtonOpenFolder = skin::CreateButton(sGroupBox2, L"Открыть", skin::Box{296, 19, 81, 21}, tahoma);
    sButtonSetFolder = skin::CreateButton(sGroupBox2, L"Указать", skin::Box{8, 68, 369, 21}, tahoma);
    sButtonCopyTL = skin::CreateButton(sGroupBox2, L"TL", skin::Box{344, 68, 33, 21}, tahoma);
    skin::SetHint(sButtonCopyTL, L"Указать путь как в TLauncher Legacy");
    ShowWindow(sButtonCopyTL, SW_HIDE);
    EnableWindow(sButtonCopyTL, FALSE);
    // The label lies over the folder button's row; keep the buttons above it.
    SetWindowPos(sLabel1, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    sGroupBox3 = skin::CreateGroupBox(client, L"Действия", skin::Box{8, 97, 385, 161}, groupFont, skin::color::Text, true);
    ShowWindow(sGroupBox3, SW_HIDE);
    EnableWindow(sGroupBox3, FALSE);
    sButtonCheck = skin::CreateButton(sGroupBox3, L"Проверить совместимость", skin::Box{8, 16, 369, 41}, big);
    sButtonDownload = skin::CreateButton(sGroupBox3, L"Запуск синхронизации", skin::Box{8, 64, 306, 41}, big);
    EnableWindow(sButtonDownload, FALSE);
    sCheckBox1 = skin::CreateCheckBox(sGroupBox3, L"Турбо", skin::Box{317, 64, 58, 17}, tahoma, true);
    skin::SetControlCursor(sCheckBox1, IDC_HELP);
    skin::SetHint(sCheckBox1, L"Активирует 5-ти поточную загрузку,\r\nкоторая позволяет скачивать\r\nодновременно сразу 5 файлов.");
    sCheckBox2 = skin::CreateCheckBox(sGroupBox3, L"Setups", skin::Box{317, 88, 68, 17}, groupFont, true);
    skin::SetControlCursor(sCheckBox2, IDC_HELP);
    skin::SetHint(sCheckBox2, L"Если стоит галочка, то по окончании\r\nзагрузок будет загружен и запущен\r\nфайл с дополнительными настройками.");
    sButtonExit = skin::CreateButton(sGroupBox3, L"Выход", skin::Box{8, 112, 369, 41}, big);

    Button1 = skin::CreatePlainButton(client, L"B", skin::Box{864, 56, 27, 25});
    sButtonInstF = skin::CreateButton(client, L"Установить Forge-1.10.2-12.18.3.2316", skin::Box{824, 264, 249, 41},
                                      Font(kComic, 13, true));
    EnableWindow(sButtonInstF, FALSE);
    const skin::Box bars[5] = {{8, 264, 155, 17}, {171, 264, 155, 17}, {334, 264, 156, 17}, {498, 264, 156, 17},
                            {662, 264, 155, 17}};
    for (size_t i = 0; i < 5; ++i) {
        sProgressBars[i] = skin::CreateProgressBar(client, bars[i]);
        SetWindowTextW(sProgressBars[i], (L"sProgressBar" + std::to_wstring(i + 1)).c_str());
    }

    HWND setups = AddTitleItem(L"Setups+", 49, false);
    skin::SetControlCursor(setups, IDC_HELP);
    skin::SetHint(setups, L"Загрузка и запуск\r\nдополнительных настроек");
    AddTitleItem(L"Forge Install", 70, true);
}

void TOrvandel::FormCreate() {
    SetBounds(Bounds().left, Bounds().top, CompactWidth(), CompactHeight());
    GameVersion = L"1.12.2";
    SetWindowTextW(Handle(), (L"Quillsync v1.2.6 - Brevalo " + GameVersion).c_str());
    DataFolder = ExpandEnvVars(L"%appdata%") + L"\\Tamberwick\\Quillsync";
    if (!DirectoryExists(DataFolder)) ForceDirectories(DataFolder);
    SettingsIni = std::make_unique<IniFile>(DataFolder + L"\\Settings.ini");
    ManifestIni = std::make_unique<IniFile>(DataFolder + L"\\Update.ini");
    ModsUrlFolder = L"/mods3/";
}

int TOrvandel::CompactWidth() const { return skin::ChildRect(sGroupBox2).right + 13; }
int TOrvandel::CompactHeight() const { return skin::ChildRect(sGroupBox2).bottom + 36; }
int TOrvandel::ActionsHeight() const { return skin::ChildRect(sGroupBox3).bottom + 36; }
int TOrvandel::WideWidth() const { return skin::ChildRect(sGroupBox1).right + 13; }
int TOrvandel::ProgressHeight() const { return skin::ChildRect(sProgressBars[0]).bottom + 36; }

std::wstring TOrvandel::Caption(HWND control) const { return WindowText(control); }

void TOrvandel::SetTimerEnabled(FormTimer& timer, bool enabled) {
    // Enabling restarts the interval, as re-enabling a toolkit timer does.
    KillTimer(Handle(), timer.id);
    timer.enabled = enabled;
    if (enabled) SetTimer(Handle(), timer.id, timer.interval, nullptr);
}

void TOrvandel::OnTimer(UINT_PTR id) {
    if (id == Timer1.id && Timer1.enabled) Timer1Timer();
    else if (id == Timer5.id && Timer5.enabled) Timer5Timer();
    else if (id == Timer6.id && Timer6.enabled) Timer6Timer();
}

void TOrvandel::Console(bool isHead, bool ndTime, const std::wstring& outt) { log_.Write(isHead, ndTime, outt); }

bool TOrvandel::conecteon() {
    if (IsOnline()) return true;
    Console(L"Ошибка подключения к серверу.");
    Console(L"Операция отменена.");
    return false;
}

void TOrvandel::sMemo1DblClick() {
    const std::wstring name = L"Quillsync - Статус.txt";
    log_.SaveToFile(name);
    RunProcess(L"notepad.exe \"" + name + L"\"", SW_SHOW);
}

void TOrvandel::FocusSink() { SetFocus(Button1); }

LRESULT TOrvandel::OnControlEvent(ControlEvent event, HWND control) {
    switch (event) {
        case ControlEvent::MouseDown:
            if (control == Client() || control == TitleBar() || control == sGroupBox1 || control == sMemo1 ||
                control == sGroupBox2 || control == sLabel1 || control == sEdit1 || control == sGroupBox3) {
                sLabel1MouseDown();
                return 1;
            }
            return 0;
        case ControlEvent::MouseMove:
            if (control == sGroupBox3) sGroupBox3MouseMove();
            return 0;
        case ControlEvent::MouseUp:
            if (control == sCheckBox1) sCheckBox1MouseUp();
            else if (control == sCheckBox2) sCheckBox2MouseUp();
            else if (control == TitleItem(0)) sTitleBar1Items0MouseUp();
            else if (control == TitleItem(1)) sTitleBar1Items2MouseUp();
            return 0;
        case ControlEvent::DoubleClick:
            if (control == sMemo1) sMemo1DblClick();
            else if (control == sEdit1) sEdit1DblClick();
            return 0;
        case ControlEvent::FocusIn:
            if (control == sEdit1) sEdit1Enter();
            return 0;
    }
    return 0;
}

void TOrvandel::OnCommand(HWND control, WORD code) {
    if (code != BN_CLICKED) return;
    if (control == sButtonCheck) sButtonCheckClick();
    else if (control == sButtonDownload) sButtonDownloadClick();
    else if (control == sButtonExit) sButtonExitClick();
    else if (control == sButtonOpenFolder) sButtonOpenFolderClick();
    else if (control == sButtonSetFolder) sButtonSetFolderClick();
    else if (control == sButtonCopyTL) sButtonCopyTLClick();
    else if (control == sButtonInstF) sButtonInstFClick();
}

LRESULT TOrvandel::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_TIMER:
            OnTimer(wParam);
            return 0;
        case WM_CLOSE: {
            bool canClose = true;
            FormCloseQuery(canClose);
            if (canClose) DestroyWindow(Handle());
            return 0;
        }
        case WM_SHOWWINDOW:
            if (wParam) PostMessageW(Handle(), WM_APP + 0x121, 0, 0);  // after the window is on screen
            break;
        case WM_APP + 0x121:
            FormShow();
            return 0;
        case WM_QS_LOG_ENTRY: {
            std::unique_ptr<StatusLog::Entry> entry(reinterpret_cast<StatusLog::Entry*>(lParam));
            log_.Apply(*entry);
            return 0;
        }
        default:
            if (HandleSyncMessage(msg, wParam, lParam)) return 0;
            break;
    }
    return SkinForm::HandleMessage(msg, wParam, lParam);
}

}  // namespace qs
