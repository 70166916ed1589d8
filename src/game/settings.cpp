/*
 * Reads and writes the game folder and the switches in the settings store. At start the game
 * folder is chosen from the stored value, the launcher's folder or the default.
 */
#include "game/settings.h"

#include "util/all_in_one.h"

namespace qs {

std::wstring DefaultGameFolder() { return ExpandEnvVars(L"%appdata%") + L"\\.minecraft"; }

std::wstring ChooseGameFolder(const IniFile& settings, bool launcherFileFound, const std::wstring& launcherGameDir) {
    // With the launcher's file, a missing or empty stored value falls back to the launcher's
    // folder, which may itself be empty.
    if (launcherFileFound) {
        std::wstring stored = settings.ReadString(kSettingsSection, kKeyGameFolder, L"");
        if (stored.empty()) return launcherGameDir;
    }
    return settings.ReadString(kSettingsSection, kKeyGameFolder, DefaultGameFolder());
}

bool ReadSwitch(const IniFile& settings, const wchar_t* key) { return settings.ReadBool(kSettingsSection, key, true); }

void SaveMainSettings(const IniFile& settings, const std::wstring& gameFolder, bool turbo, bool extraOptions) {
    settings.WriteString(kSettingsSection, kKeyGameFolder, gameFolder);
    settings.WriteString(kSettingsSection, kKeyTurbo, turbo ? L"1" : L"0");
    settings.WriteString(kSettingsSection, kKeyExtraOptions, extraOptions ? L"1" : L"0");
}

}  // namespace qs
