#pragma once
// The game launcher's settings file (TLauncher's legacy.properties): where it lies and the game
// folder it names.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace qs {

// The key whose value is the launcher's game folder.
inline constexpr wchar_t kLauncherGameDirKey[] = L"minecraft.gamedir=";

// "%appdata%" expanded + "\.tlauncher\legacy.properties".
std::wstring LauncherPropertiesPath();

// Splits a text file's bytes into lines; a line ends at CR LF, LF or a lone CR.
std::vector<std::string_view> SplitTextLines(std::string_view bytes);

// Undoes the two escapes the launcher writes into a path: "\\" becomes "\", then "\:" becomes ":".
// Every other escape (\u0438, for instance) stays as it is.
std::wstring UnescapeLauncherPath(std::wstring value);

// The game folder named by the launcher's settings file, given the file's bytes in codePage:
// the first line holding the key, cut after the key, unescaped. Empty when no line holds the key.
std::wstring LauncherGameDirFromProperties(std::string_view bytes, UINT codePage = CP_ACP);

}  // namespace qs
