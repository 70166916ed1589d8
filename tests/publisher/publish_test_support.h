#pragma once
// Fixtures of the publisher tool's tests: temporary folders and files named in UTF-8, and the
// tool run in-process with its output captured.
#include <filesystem>
#include <string>
#include <vector>

namespace qs::publish::test {

std::filesystem::path PathOf(const std::string& utf8);
std::string Utf8Of(const std::filesystem::path& path);

// A new, empty folder under the system's temporary folder, removed with its content at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // The folder itself, or a path below it ("mods3/a.jar"), as UTF-8.
    std::string operator/(const std::string& relative) const;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Writes a file (making its folders) and reads one back.
void Put(const std::string& path, const std::string& bytes);
std::string Bytes(const std::string& path);
bool Exists(const std::string& path);

struct RunResult {
    int code = -1;
    std::string out, err;
};
RunResult RunPublish(const std::vector<std::string>& args);

// A manifest's text (UTF-8 here) as a UTF-16LE file with its byte-order mark.
std::string Utf16LeFile(const std::string& utf8);

// What the program takes as a whole ZIP archive, size bytes long: a local header, filler, an
// empty central directory and the end record. EmptyArchive: the end record alone (22 bytes).
std::string ArchiveOf(size_t size, char fill);
std::string EmptyArchive();

// A small pack: Latin and Cyrillic names, an empty archive, a name that code page 1251 cannot hold.
void MakeFixturePack(const std::string& folder, bool withUtf16Name);

}  // namespace qs::publish::test
