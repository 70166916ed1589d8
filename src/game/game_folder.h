#pragma once
// The game folder's validation and the window sizes that follow from it.
#include <optional>
#include <string>

namespace qs {

enum class FolderOutcome { Valid, MissingVersion, WrongPath };

// Wrong path without a "versions" folder; missing version without "versions\<gameVersion>" or
// without "assets"; valid otherwise.
FolderOutcome CheckGameFolder(const std::wstring& gameFolder, const std::wstring& gameVersion);
// The caption of the folder label for an outcome.
const wchar_t* FolderOutcomeCaption(FolderOutcome outcome);

// Whether the launcher's folder differs from the current one, comparing A-Z without case and
// every other character (Cyrillic letters included) exactly.
bool LauncherFolderDiffers(const std::wstring& launcherGameDir, const std::wstring& gameFolder);

// Outer bounds of a window; a coordinate of 9999 stays unchanged.
struct WindowTarget {
    int left, top, width, height;
    friend bool operator==(const WindowTarget&, const WindowTarget&) = default;
};

struct FolderLayout {
    int screenWidth, screenHeight;
    int width, height;          // the window's current outer size
    int compactWidth;           // Wc
    int compactHeight;          // Hc
    int actionsHeight;          // Ha
    int folderGroupBottom;      // folderGroup's top + height
    bool restoreAfterCleanup;   // the cleanup dialog is handing the window back
};

// Where a valid folder grows the window: to the actions height, centred, only from the compact
// height. Nothing while the cleanup dialog hands the window back.
std::optional<WindowTarget> GrowTarget(const FolderLayout& l);
// Where an invalid folder collapses the window: to the compact size, centred; nothing when it is
// already exactly compact or while the cleanup dialog hands the window back.
std::optional<WindowTarget> CollapseTarget(const FolderLayout& l);

}  // namespace qs
