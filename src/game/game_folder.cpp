/*
 * Checks a game folder by the presence of its versions, versions\<gameVersion> and assets
 * subfolders, and names each outcome for the folder label. It also computes the centred bounds the
 * window should reach when it grows or collapses after that check. The layout functions only read
 * a FolderLayout snapshot and return nothing when no move is wanted.
 */
#include "game/game_folder.h"

#include "util/files.h"
#include "util/strings.h"

namespace qs {

namespace {
// Marks a coordinate the caller leaves as it is; GrowTarget uses it for the width, so only the
// height and position change.
constexpr int kUnchanged = 9999;
}

FolderOutcome CheckGameFolder(const std::wstring& gameFolder, const std::wstring& gameVersion) {
    if (!DirectoryExists(gameFolder + L"\\versions")) return FolderOutcome::WrongPath;
    if (!DirectoryExists(gameFolder + L"\\versions\\" + gameVersion) || !DirectoryExists(gameFolder + L"\\assets"))
        return FolderOutcome::MissingVersion;
    return FolderOutcome::Valid;
}

const wchar_t* FolderOutcomeCaption(FolderOutcome outcome) {
    switch (outcome) {
        case FolderOutcome::Valid:
            return L"Правильная директория!";
        case FolderOutcome::MissingVersion:
            return L"Отсутствует нужная версия!";
        case FolderOutcome::WrongPath:
            break;
    }
    return L"Неправильный путь к папке с игрой!";
}

bool LauncherFolderDiffers(const std::wstring& launcherGameDir, const std::wstring& gameFolder) {
    return !AsciiEqualNoCase(launcherGameDir, gameFolder);
}

std::optional<WindowTarget> GrowTarget(const FolderLayout& l) {
    if (l.height != l.compactHeight || l.restoreAfterCleanup) return std::nullopt;
    // Example: a 1920x1080 screen, width 600 and actions height 500 give left 660, top 290 and an
    // unchanged width.
    return WindowTarget{l.screenWidth / 2 - l.width / 2, l.screenHeight / 2 - l.actionsHeight / 2, kUnchanged,
                        l.actionsHeight};
}

std::optional<WindowTarget> CollapseTarget(const FolderLayout& l) {
    if ((l.height == l.compactHeight && l.width == l.compactWidth) || l.restoreAfterCleanup) return std::nullopt;
    // The vertical centring uses the group's bottom, without the frame that the compact height adds.
    return WindowTarget{l.screenWidth / 2 - l.compactWidth / 2, l.screenHeight / 2 - l.folderGroupBottom / 2,
                        l.compactWidth, l.compactHeight};
}

}  // namespace qs
