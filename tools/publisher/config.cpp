/*
 * Loads the tool's settings from the [publish] section of quillsync-publish.ini into a Config, and
 * writes that section back as text. FindConfig picks the file: an explicit --config first, then
 * the folders around the paths a command works on, then the current folder. ReadConfig turns empty
 * values into absent ones and resolves a relative PrivateKey path against the configuration's
 * folder. ConfigText writes absent values as empty, so ReadConfig reads them back as absent again.
 */
#include "config.h"

#include "files.h"
#include "sync/profile.h"
#include "tool.h"
#include "util/text.h"

namespace qs::publish {

namespace {

constexpr wchar_t kSection[] = L"publish";

// Splits a comma list, trimming spaces around each item and dropping empty ones: " a, b ,,c,"
// gives a, b and c.
std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    // The <= lets the text after the last comma be read as an item. With empty text it runs once
    // and yields nothing.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(start, end - start);
        while (!item.empty() && item.back() == ' ') item.pop_back();
        while (!item.empty() && item.front() == ' ') item.erase(0, 1);
        if (!item.empty()) items.push_back(item);
        start = end + 1;
    }
    return items;
}

// Absolute means a leading slash or backslash, or a drive letter's colon as the second character,
// as in "C:".
bool IsAbsolute(const std::string& path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() > 1 && path[1] == ':');
}

}  // namespace

Config ReadConfig(const std::string& path) {
    std::string bytes, error;
    if (!files::ReadWhole(path, bytes, error)) throw Failure(path + ": cannot read the configuration (" + error + ")");
    // A UTF-8 byte order mark is removed so that it cannot become part of the first section name.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    const sync::ProfileData profile = sync::ProfileData::Parse(bytes, text::DecodeUtf8);
    if (!profile.HasSection(kSection))
        throw Failure(path + ": no [publish] section (write one with quillsync-publish init)");
    Config config;
    config.path = path;
    // An empty value such as "BaseUrl=" is treated as absent, the same as a missing key.
    auto value = [&](const wchar_t* key) -> std::optional<std::string> {
        const std::wstring v = profile.ReadString(kSection, key, L"");
        if (v.empty()) return std::nullopt;
        return text::EncodeUtf8(v);
    };
    config.baseUrl = value(L"BaseUrl");
    config.publicKeys = value(L"PublicKeys");
    config.privateKey = value(L"PrivateKey");
    // "keys/x.key" in a configuration found in folder R becomes R joined with "keys/x.key", so the
    // path does not depend on the current folder.
    if (config.privateKey && !IsAbsolute(*config.privateKey))
        config.privateKey = files::Join(files::FolderOf(path), *config.privateKey);
    if (const std::optional<std::string> mirrors = value(L"Mirrors")) config.mirrors = SplitCommas(*mirrors);
    return config;
}

Config FindConfig(const ParsedArgs& args, const std::vector<std::string>& localPaths) {
    if (const std::optional<std::string> given = args.Value("config")) return ReadConfig(*given);
    std::vector<std::string> candidates;
    for (const std::string& local : localPaths) {
        // A local path may be a folder or a file; a file's folder is used.
        const std::string folder = files::KindOf(local) == files::Kind::Folder ? local : files::FolderOf(local);
        candidates.push_back(files::Join(folder, kConfigFileName));
        // The parent folder is searched too, because the configuration lies above the release
        // folder.
        candidates.push_back(files::Join(files::FolderOf(folder), kConfigFileName));
    }
    candidates.push_back(kConfigFileName);
    for (const std::string& candidate : candidates)
        if (files::KindOf(candidate) == files::Kind::File) return ReadConfig(candidate);
    // When nothing is found, a default Config with an empty path and no values is returned rather
    // than an error.
    return {};
}

std::string ConfigText(const Config& config) {
    std::string text = "; quillsync-publish's settings for this release folder; options on the command line override\n"
                       "; them. Never put the private key itself here, only its file's path.\n"
                       "[publish]\n";
    text += "BaseUrl=" + config.baseUrl.value_or("") + "\n";
    text += "PublicKeys=" + config.publicKeys.value_or("") + "\n";
    text += "PrivateKey=" + config.privateKey.value_or("") + "\n";
    std::string mirrors;
    for (const std::string& m : config.mirrors) mirrors += (mirrors.empty() ? "" : ",") + m;
    text += "Mirrors=" + mirrors + "\n";
    return text;
}

std::optional<std::string> PublicKeysOf(const ParsedArgs& args, const Config& config) {
    if (std::optional<std::string> key = args.Value("key")) return key;
    return config.publicKeys;
}

}  // namespace qs::publish
