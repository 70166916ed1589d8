/*
 * Finds the launcher's settings file and pulls the game folder out of its bytes. The bytes are
 * split into lines before any decoding, and each line is then decoded from the given code page.
 * The first line holding the key yields the text after the key, with the launcher's path escapes
 * undone.
 */
#include "game/launcher.h"

#include "util/all_in_one.h"
#include "util/strings.h"

namespace qs {

namespace {

// The first call measures the wide length and the second fills a string of exactly that size.
std::wstring DecodeLine(std::string_view line, UINT codePage) {
    if (line.empty()) return {};
    int n = MultiByteToWideChar(codePage, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, line.data(), static_cast<int>(line.size()), out.data(), n);
    return out;
}

}  // namespace

std::wstring LauncherPropertiesPath() { return ExpandEnvVars(L"%appdata%") + L"\\.tlauncher\\legacy.properties"; }

std::vector<std::string_view> SplitTextLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
        // A CR directly followed by LF ends one line, not two, so "a\r\nb" gives "a" and "b" with
        // no empty line between them.
        if (bytes[end] == '\r' && start < bytes.size() && bytes[start] == '\n') ++start;
    }
    return lines;
}

std::wstring UnescapeLauncherPath(std::wstring value) {
    // Doubled backslashes are undone first: "C\:\\Games" becomes "C\:\Games" and then "C:\Games".
    value = ReplaceAll(std::move(value), L"\\\\", L"\\");
    return ReplaceAll(std::move(value), L"\\:", L":");
}

std::wstring LauncherGameDirFromProperties(std::string_view bytes, UINT codePage) {
    const std::wstring key = kLauncherGameDirKey;
    for (std::string_view raw : SplitTextLines(bytes)) {
        std::wstring line = DecodeLine(raw, codePage);
        size_t pos = line.find(key);
        if (pos == std::wstring::npos) continue;
        // Whatever stands before the key (blanks, as a properties file allows) is no part of the value.
        return UnescapeLauncherPath(line.substr(pos + key.size()));
    }
    return {};
}

}  // namespace qs
