#pragma once
// The settings store, Settings.ini in the data folder: one section "Settings" with the game
// folder, the two switches and the cleanup dialog's list of files to keep. Switches are written
// "1" or "0" and read as integers (missing or not an integer: on). Reading never writes.
#include <string>

#include "util/ini_file.h"

namespace qs {

inline constexpr wchar_t kSettingsSection[] = L"Settings";
inline constexpr wchar_t kKeyGameFolder[] = L"GameFolder";
inline constexpr wchar_t kKeyTurbo[] = L"Turbo";
inline constexpr wchar_t kKeyExtraOptions[] = L"ExtraOptions";
inline constexpr wchar_t kKeyWhiteList[] = L"WhiteList";

// "%appdata%" expanded + "\.minecraft": the game folder when nothing else names one.
std::wstring DefaultGameFolder();

// The game folder at start: a non-empty stored value wins; with the launcher's file and no stored
// value (or an empty one) the launcher's folder; without the launcher's file a missing key gives
// DefaultGameFolder() and an empty value stays empty.
std::wstring ChooseGameFolder(const IniFile& settings, bool launcherFileFound, const std::wstring& launcherGameDir);

bool ReadSwitch(const IniFile& settings, const wchar_t* key);

// Writes the three main settings, in this order: game folder, turbo, extra options. Raises
// AppError "Unable to write to <file>" when a write is refused.
void SaveMainSettings(const IniFile& settings, const std::wstring& gameFolder, bool turbo, bool extraOptions);

}  // namespace qs
