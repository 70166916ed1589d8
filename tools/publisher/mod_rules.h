#pragma once
// What may be published as a mod: the kinds of file the program takes from mods3/, and the
// operators' ignore file that passes over the rest.
#include <string>
#include <vector>

#include "hashing.h"

namespace qs::publish {

inline constexpr char kIgnoreFileName[] = ".quillsyncignore";

// Empty when a file of this name may be a mod; otherwise why not (a hidden file, a backup, an
// extension other than .jar, .zip and .litemod).
std::string ModNameRefusal(const std::string& name);

// Empty when the bytes fit what the program demands of a file of that name (a mod: not empty, a
// .jar or .zip a whole ZIP archive; a program: a Windows program); otherwise why not.
std::string ModContentRefusal(const std::wstring& name, const FileHash& content);
std::string ProgramContentRefusal(const FileHash& content);

// The glob patterns of an ignore file, one a line ("*" any run of characters, "?" one character;
// blank lines and lines starting with # left out), matched against a name in mods3/.
class IgnoreList {
public:
    // An absent file is an empty list. Throws Failure when it cannot be read.
    static IgnoreList Load(const std::string& path);
    static IgnoreList FromText(const std::string& text);
    bool Matches(const std::string& name) const;
    bool Empty() const { return patterns_.empty(); }

private:
    std::vector<std::string> patterns_;
};

}  // namespace qs::publish
