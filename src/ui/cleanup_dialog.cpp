/*
 * Shows the topmost "cleanup" dialog that lists the files the main window's current check marked
 * deletable, each with a check box stored as its item data (nonzero means delete). OnShow rebuilds
 * the list each time the dialog is shown by a ShowWindow call. Names that stand in the settings
 * keep-list start unchecked. The delete button saves the new keep-list, deletes the checked files
 * from the mods folder, and logs each result to the main window's console. HandBack then shows the
 * main window in the dialog's place and animates it to its centred size. The group box subclass
 * paints the owner-drawn label and items, and the list subclass toggles checks by mouse and Space.
 */
#include "ui/cleanup_dialog.h"

#include <commctrl.h>
#include <windowsx.h>

#include <cmath>
#include <exception>

#include "skin/dpi.h"
#include "skin/keyboard.h"
#include "skin/paint.h"
#include "skin/theme.h"
#include "sync/names.h"
#include "sync/whitelist.h"
#include "ui/animation.h"
#include "ui/main_window.h"
#include "util/errors.h"
#include "util/handles.h"

namespace qs {

namespace {

constexpr COLORREF kListBack = 3682598;   // red 38, green 49, blue 56
constexpr COLORREF kListText = 16772838;  // red 230, green 238, blue 255
constexpr int kItemHeight = 16;          // design numbers, scaled to the dialog's DPI
constexpr int kCheckArea = 18;            // the check box at the left of each item
constexpr int kDesignWidth = 553, kDesignHeight = 279;
constexpr UINT_PTR kSubclassId = 0x5154;

const wchar_t kSection[] = L"Settings";
const wchar_t kKeepKey[] = L"WhiteList";

int RoundHalfEven(double value) { return static_cast<int>(std::nearbyint(value)); }

std::wstring ListText(HWND list, int index) {
    LRESULT n = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (n == LB_ERR) return {};
    // One extra character leaves room for the terminator LB_GETTEXT writes. The string is then cut
    // to the length it reports, or to empty on LB_ERR.
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    n = SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(n == LB_ERR ? 0 : static_cast<size_t>(n));
    return text;
}

void PaintItem(const DRAWITEMSTRUCT& di) {
    RECT rc = di.rcItem;
    skin::BufferedDc buffer(di.hDC, rc);
    HDC dc = buffer.Dc();
    const bool selected = (di.itemState & ODS_SELECTED) != 0;
    // The background is filled before the itemID test, so a row drawn for an empty list is still
    // painted.
    FillRect(dc, &rc, skin::Brush(selected ? skin::color::ButtonHot : kListBack));
    if (di.itemID == static_cast<UINT>(-1)) return;
    // The item data is the check state that SetChecked stores: 0 is unchecked, anything else is
    // checked.
    const bool checked = di.itemData != 0;
    const int dpi = skin::DpiOf(di.hwndItem);
    skin::PaintCheckGlyph(dc, rc.left + skin::Scale(2, dpi), rc.top, rc.bottom, dpi, skin::color::ButtonFace,
                          skin::color::Accent, checked, skin::color::Accent);
    const std::wstring text = ListText(di.hwndItem, static_cast<int>(di.itemID));
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(di.hwndItem, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kListText);
    // The text starts past the check-box area and ends 2 scaled pixels short of the right edge,
    // with an ellipsis when it is too long.
    RECT t{rc.left + skin::Scale(kCheckArea + 2, dpi), rc.top, rc.right - skin::Scale(2, dpi), rc.bottom};
    DrawTextW(dc, text.c_str(), -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, oldFont);
    // The focus rectangle is drawn only when the list shows focus marks. Create turns them off
    // with HideFocusMarks.
    if ((di.itemState & ODS_FOCUS) && skin::HasFocusMark(di.hwndItem)) DrawFocusRect(dc, &rc);
}

// The two-line label, centred horizontally and vertically.
void PaintLabel(const DRAWITEMSTRUCT& di) {
    RECT rc = di.rcItem;
    skin::BufferedDc buffer(di.hDC, rc);
    HDC dc = buffer.Dc();
    FillRect(dc, &rc, skin::Brush(skin::color::Panel));
    int n = GetWindowTextLengthW(di.hwndItem);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    GetWindowTextW(di.hwndItem, text.data(), n + 1);
    text.resize(static_cast<size_t>(n));
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(di.hwndItem, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, skin::color::Text);
    RECT measure = rc;
    // DT_CALCRECT only measures: it gives the height of both lines at the label's width. The
    // second DrawTextW starts half the spare height down.
    DrawTextW(dc, text.c_str(), -1, &measure, DT_CENTER | DT_NOPREFIX | DT_CALCRECT);
    const int height = measure.bottom - measure.top;
    RECT t{rc.left, rc.top + (rc.bottom - rc.top - height) / 2, rc.right, rc.bottom};
    DrawTextW(dc, text.c_str(), -1, &t, DT_CENTER | DT_NOPREFIX);
    SelectObject(dc, oldFont);
}

}  // namespace

std::wstring ReadKeepList(const IniFile& settings) {
    // A truncated read comes back exactly maxChars long: read again with more room.
    for (size_t room = 2047;; room = room * 4 + 3) {
        std::wstring value = settings.ReadString(kSection, kKeepKey, L"", room);
        if (value.size() < room || room > (1u << 24)) return value;
    }
}

void CleanupDialog::Create(HWND owner, MainWindow* mainWindow) {
    main_ = mainWindow;
    skin::FrameStyle style;
    style.border = 8;
    style.sizeable = true;
    style.closeBox = false;
    style.exStyle = WS_EX_TOPMOST;
    CreateForm(kClassName, L"Очистка лишних файлов", kDesignWidth, kDesignHeight, owner, style);
    CreateControls();
    AdoptDesign();
    skin::HideFocusMarks(Handle());
    // The dialog is centred on the primary screen using its design size at the dialog's DPI.
    const SIZE size = DesignSize();
    SetBounds(GetSystemMetrics(SM_CXSCREEN) / 2 - size.cx / 2, GetSystemMetrics(SM_CYSCREEN) / 2 - size.cy / 2, size.cx,
              size.cy);
}

SIZE CleanupDialog::DesignSize() const { return SIZE{Scaled(kDesignWidth), Scaled(kDesignHeight)}; }

void CleanupDialog::OnDpiApplied(int oldDpi) {
    // A fixed owner-drawn list keeps one item height, so a DPI change must set it again.
    SendMessageW(deleteList, LB_SETITEMHEIGHT, 0, Scaled(kItemHeight));
    RescaleAnimations(Handle(), oldDpi, Dpi());
}

void CleanupDialog::CreateControls() {
    HFONT tahoma = skin::Font(L"Tahoma", 11);
    SendMessageW(Client(), WM_SETFONT, reinterpret_cast<WPARAM>(tahoma), FALSE);
    listGroup = skin::CreateGroupBox(Client(), L"", skin::Box{8, 8, 521, 225}, tahoma, skin::color::Text, false);
    // The group draws the label and the list items (owner-drawn children report to their parent).
    SetWindowSubclass(listGroup, GroupSubclass, kSubclassId, reinterpret_cast<DWORD_PTR>(this));

    promptLabel = CreateWindowExW(0, WC_STATICW,
                              L"Файлы из следующего списка можно удалить.\r\nСнимите галочки около файлов, которые хотите "
                              L"оставить.",
                              WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, 0, 8, 505, 41, listGroup, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (!promptLabel) RaiseLastOsError(L"Cannot create control.");
    SendMessageW(promptLabel, WM_SETFONT, reinterpret_cast<WPARAM>(skin::Font(L"Comic Sans MS", 13)), FALSE);

    // LBS_HASSTRINGS keeps the names in the list, which ListText reads back for painting and for
    // the delete press. The item data is left free for the check state.
    deleteList = CreateWindowExW(
        0, WC_LISTBOXW, L"",
        WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY |
            LBS_NOINTEGRALHEIGHT,
        8, 48, 505, 137, listGroup, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!deleteList) RaiseLastOsError(L"Cannot create control.");
    SendMessageW(deleteList, WM_SETFONT, reinterpret_cast<WPARAM>(tahoma), FALSE);
    SendMessageW(deleteList, LB_SETITEMHEIGHT, 0, Scaled(kItemHeight));
    SetWindowSubclass(deleteList, ListSubclass, kSubclassId, reinterpret_cast<DWORD_PTR>(this));

    deleteButton = skin::CreateButton(listGroup, L"Удалить", skin::Box{8, 192, 505, 25},
                                    skin::Font(L"Comic Sans MS", 16, true));
}

void CleanupDialog::Show() { ShowWindow(Handle(), SW_SHOW); }

int CleanupDialog::ItemCount() const {
    LRESULT n = SendMessageW(deleteList, LB_GETCOUNT, 0, 0);
    return n == LB_ERR ? 0 : static_cast<int>(n);
}

std::wstring CleanupDialog::ItemText(int index) const { return ListText(deleteList, index); }

bool CleanupDialog::Checked(int index) const {
    LRESULT data = SendMessageW(deleteList, LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    // An index out of range (LB_ERR) counts as unchecked.
    return data != LB_ERR && data != 0;
}

void CleanupDialog::SetChecked(int index, bool checked) {
    if (index < 0 || index >= ItemCount()) return;
    SendMessageW(deleteList, LB_SETITEMDATA, static_cast<WPARAM>(index), checked ? 1 : 0);
    RECT r;
    if (SendMessageW(deleteList, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)) != LB_ERR)
        InvalidateRect(deleteList, &r, FALSE);
}

void CleanupDialog::Toggle(int index) { SetChecked(index, !Checked(index)); }

void CleanupDialog::OnShow() {
    SendMessageW(deleteList, LB_RESETCONTENT, 0, 0);
    const sync::CheckResult* check = main_ ? main_->CurrentCheck() : nullptr;
    // Without a current check, the list stays empty.
    if (!check) return;
    const std::vector<std::wstring>& names = check->deletable;
    const std::wstring kept = ReadKeepList(*main_->SettingsIni);
    for (const std::wstring& name : names) {
        LRESULT index = SendMessageW(deleteList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        if (index < 0) continue;
        // Every name in the list is a candidate, so a kept "aa.jar" does not leave "a.jar"
        // unchecked. Names not in the keep-list start checked for deletion.
        SetChecked(static_cast<int>(index), !sync::IsKept(kept, name, names));
    }
}

void CleanupDialog::OnDeleteClick() {
    MainWindow& main = *main_;
    const int count = ItemCount();
    std::vector<sync::KeepItem> items;
    items.reserve(static_cast<size_t>(count));
    // Each item is a name plus its check, which is read as remove. Unchecked names are appended to
    // the keep-list, and checked ones are forgotten and deleted.
    for (int i = 0; i < count; ++i) items.push_back({ItemText(i), Checked(i)});

    // A keep-list that cannot be written must not hold the player here: the press goes on, and the
    // error is reported once the main window is back.
    std::exception_ptr keepListFailure;
    try {
        main.SettingsIni->WriteString(kSection, kKeepKey, sync::UpdateKeepList(ReadKeepList(*main.SettingsIni), items));
    } catch (const AppError&) {
        keepListFailure = std::current_exception();
    }

    main.Console(true, false, L"======Удаление лишних модов=====");
    const std::wstring folder = main.GameFolder + L"\\mods\\" + main.GameVersion + L"\\";
    // Only what the check of this very folder offered is deleted.
    const bool checkedHere = main.CurrentCheck() != nullptr;
    int deleted = 0;
    for (const sync::KeepItem& item : items) {
        // With no current check, no file is deleted and no line is written per item. Only the
        // count of 0 is logged.
        if (!item.remove || !checkedHere) continue;
        const std::wstring path = folder + item.name;
        // Only a plain file name inside the mods folder is ever deleted.
        if (sync::IsPlainFileName(item.name) && sync::IsDirectlyInside(path, folder) && DeleteFileW(path.c_str())) {
            main.Console(MainWindow::Stamped{false}, L"Удален мод: " + item.name);
            ++deleted;
        } else {
            main.Console(MainWindow::Stamped{false}, L"Ошибка удаления мода: " + sync::DisplayName(item.name));
        }
    }
    if (deleted > 0) main.Console(MainWindow::Stamped{false}, L"=======Завершение удаления======");
    main.Console(MainWindow::Stamped{false}, L"Кол-во удаленных файлов: " + std::to_wstring(deleted));
    // The main window is handed back before the held error is rethrown, so the report appears over
    // the restored main window.
    HandBack();
    if (keepListFailure) std::rethrow_exception(keepListFailure);  // to the default error report
}

void CleanupDialog::HandBack() {
    MainWindow& main = *main_;
    const RECT r = Bounds();
    // The main window first takes the dialog's exact bounds, so it appears where the dialog was.
    // It is then shown before the dialog hides.
    main.SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
    main.RestoreAfterCleanup = true;
    EnableWindow(main.Handle(), TRUE);
    ShowWindow(main.Handle(), SW_SHOW);
    ShowWindow(Handle(), SW_HIDE);
    const int width = main.WideWidth(), height = main.ActionsHeight();
    // Both position values are centring offsets: with a 1920-pixel screen and a width of 601,
    // (1920 - 601) / 2 = 659.5 rounds to 660.
    AnimateControl(main.Handle(), RoundHalfEven((GetSystemMetrics(SM_CXSCREEN) - width) / 2.0),
                   RoundHalfEven((GetSystemMetrics(SM_CYSCREEN) - height) / 2.0), width, height, 0.2, L"size");
    // An appended and removed line: the log's text stays, its view moves to the end.
    main.Console(MainWindow::Stamped{false}, L"a");
    main.Log().RemoveLastLine();
}

void CleanupDialog::OnFrameMouseDown() {
    // No drag starts while an animation is running.
    if (AnimationBusy()) return;
    StartDrag();
}

LRESULT CleanupDialog::OnControlEvent(skin::ControlEvent event, HWND control) {
    // A press on the dialog's background parts (client, title bar, group, label) starts a drag and
    // is reported as handled with 1. Presses on the list and the button go on as usual.
    if (event == skin::ControlEvent::MouseDown &&
        (control == Client() || control == TitleBar() || control == listGroup || control == promptLabel)) {
        OnFrameMouseDown();
        return 1;
    }
    return 0;
}

void CleanupDialog::OnCommand(HWND control, WORD code) {
    if (control == deleteButton && code == BN_CLICKED) OnDeleteClick();
}

LRESULT CleanupDialog::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Shown by a call of ShowWindow (not by its owner being restored): fill the list first.
    if (msg == WM_SHOWWINDOW && wParam && lParam == 0) OnShow();
    // A close request (Alt+F4; the dialog has no close box) is the program's: the main window
    // turns it into its closing sequence. The dialog itself never goes, or the hidden main window
    // would have no way back.
    if (msg == WM_CLOSE) {
        if (main_) PostMessageW(main_->Handle(), WM_CLOSE, 0, 0);
        return 0;
    }
    return SkinForm::HandleMessage(msg, wParam, lParam);
}

LRESULT CALLBACK CleanupDialog::GroupSubclass(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                           DWORD_PTR data) {
    // The data is the CleanupDialog pointer that CreateControls passed when installing the
    // subclass.
    auto* self = reinterpret_cast<CleanupDialog*>(data);
    switch (msg) {
        case WM_DRAWITEM: {
            const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (di->hwndItem == self->deleteList) {
                PaintItem(*di);
                return TRUE;
            }
            if (di->hwndItem == self->promptLabel) {
                PaintLabel(*di);
                return TRUE;
            }
            break;
        }
        case WM_MEASUREITEM: {
            auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            if (mi->CtlType == ODT_LISTBOX) {
                mi->itemHeight = static_cast<UINT>(self->Scaled(kItemHeight));
                return TRUE;
            }
            break;
        }
        case WM_CTLCOLORLISTBOX:
            if (reinterpret_cast<HWND>(lParam) == self->deleteList) {
                SetBkColor(reinterpret_cast<HDC>(wParam), kListBack);
                SetTextColor(reinterpret_cast<HDC>(wParam), kListText);
                // The brush colours the list's area below its last item to match the item
                // background.
                return reinterpret_cast<LRESULT>(skin::Brush(kListBack));
            }
            break;
        case WM_NCDESTROY:
            // The subclass is removed as the window goes, so it is never called with its data for
            // a destroyed window.
            RemoveWindowSubclass(hwnd, GroupSubclass, kSubclassId);
            break;
        default:
            break;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK CleanupDialog::ListSubclass(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                          DWORD_PTR data) {
    auto* self = reinterpret_cast<CleanupDialog*>(data);
    switch (msg) {
        case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: {
            // The default handler runs first, so selection and the caret move as usual. The click
            // then toggles only when it lands in the check-box area of an item; a HIWORD of 0
            // means the point is inside an item. A double click toggles again.
            LRESULT r = DefSubclassProc(hwnd, msg, wParam, lParam);
            const int x = GET_X_LPARAM(lParam);
            LRESULT hit = SendMessageW(hwnd, LB_ITEMFROMPOINT, 0, lParam);
            if (x < self->Scaled(kCheckArea) && HIWORD(hit) == 0) self->Toggle(LOWORD(hit));
            return r;
        }
        case WM_KEYDOWN:
            if (wParam == VK_SPACE) {
                LRESULT caret = SendMessageW(hwnd, LB_GETCARETINDEX, 0, 0);
                // Space toggles the item with the caret, whether or not it is selected.
                if (caret != LB_ERR) self->Toggle(static_cast<int>(caret));
                return 0;
            }
            break;
        case WM_CHAR:
            // The character from Space is swallowed as well, so the list's own character handling
            // does not act on it.
            if (wParam == L' ') return 0;
            break;
        case WM_NCDESTROY:
            RemoveWindowSubclass(hwnd, ListSubclass, kSubclassId);
            break;
        default:
            break;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

}  // namespace qs
