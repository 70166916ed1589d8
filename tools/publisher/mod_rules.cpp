/*
 * Decides which files in the mods folder may be published: by name (no hidden or backup files,
 * only .jar, .zip and .litemod), by content through the net content rules once size, head and tail
 * are known, and by the operators' ignore patterns. IgnoreList::Load reads the ignore file,
 * FromText keeps one pattern per meaningful line, and Matches tries each pattern with a
 * backtracking glob match.
 */
#include "mod_rules.h"

#include <sstream>

#include "files.h"
#include "net/content_rules.h"
#include "tool.h"

namespace qs::publish {

namespace {

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Glob match with "*" and "?", case-sensitive as the host's file system is.
bool GlobMatches(const char* pattern, const char* name) {
    // starPattern and starName remember the last '*' and where its match began; on a mismatch the
    // star takes one more character and matching resumes after it. "*.jar" against "a.jar": the
    // star first matches nothing, '.' fails against 'a', so the star takes "a" and ".jar" matches
    // the rest.
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starPattern = pattern++;
            starName = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (starPattern) {
            pattern = starPattern + 1;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

}  // namespace

std::string ModNameRefusal(const std::string& name) {
    const std::string lower = LowerAscii(name);
    // The hidden-file check looks at the name as given and the extension checks at its ASCII lower
    // case, so "Mod.JAR" passes and "x.BAK" is a backup.
    if (!name.empty() && name[0] == '.') return "a hidden file (its name starts with a dot)";
    if (EndsWith(name, "~") || EndsWith(lower, ".bak") || EndsWith(lower, ".orig")) return "a backup file";
    if (!EndsWith(lower, ".jar") && !EndsWith(lower, ".zip") && !EndsWith(lower, ".litemod"))
        return "not a mod (Forge loads .jar, .zip and .litemod files)";
    return "";
}

std::string ModContentRefusal(const std::wstring& name, const FileHash& content) {
    // An empty file is refused before its content rule is looked up.
    if (content.bytes == 0) return "an empty file (0 bytes)";
    const net::ContentRule rule = net::RuleForName(name);
    switch (net::CheckContent(rule, content.head, content.tail, content.bytes)) {
        case net::ContentVerdict::Whole:
            return "";
        case net::ContentVerdict::CutShort:
            return "a ZIP archive cut short (its end is missing)";
        case net::ContentVerdict::Foreign:
            break;
    }
    return "not a ZIP archive (a web page or other file saved under a mod's name)";
}

std::string ProgramContentRefusal(const FileHash& content) {
    if (net::CheckContent(net::ContentRule::Executable, content.head, content.tail, content.bytes) ==
        net::ContentVerdict::Whole)
        return "";
    return "not a Windows program";
}

IgnoreList IgnoreList::Load(const std::string& path) {
    if (files::KindOf(path) == files::Kind::Missing) return {};
    std::string bytes, error;
    if (!files::ReadWhole(path, bytes, error)) throw Failure(path + ": cannot be read (" + error + ")");
    return FromText(bytes);
}

IgnoreList IgnoreList::FromText(const std::string& text) {
    IgnoreList list;
    // A UTF-8 byte-order mark is dropped before the lines are read; each line then loses trailing
    // CR, spaces and tabs, and its leading blanks.
    std::istringstream lines(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text);
    std::string line;
    while (std::getline(lines, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        std::string pattern = line.substr(start);
        // A leading "mods3/" is removed because patterns are matched against bare names within
        // that folder.
        if (pattern.compare(0, 6, "mods3/") == 0) pattern.erase(0, 6);
        list.patterns_.push_back(pattern);
    }
    return list;
}

bool IgnoreList::Matches(const std::string& name) const {
    for (const std::string& pattern : patterns_)
        if (GlobMatches(pattern.c_str(), name.c_str())) return true;
    return false;
}

}  // namespace qs::publish
