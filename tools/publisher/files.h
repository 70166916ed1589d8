#pragma once
// The file system as the publisher tool needs it, behind one small interface with a POSIX and a
// Windows implementation. Paths and names are UTF-8 text; on Windows they become UTF-16 for the W
// functions, on POSIX systems they are passed on as bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qs::publish::files {

enum class Kind { Missing, File, Folder, Other };
Kind KindOf(const std::string& path);

struct FolderEntry {
    std::string name;  // UTF-8 (on POSIX systems: the name's bytes as stored)
    Kind kind = Kind::Other;
};
// The entries of a folder ("." and ".." left out), in no particular order; nullopt with error set
// when the folder cannot be listed.
std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder, std::string& error);

// folder + separator + name.
std::string Join(const std::string& folder, const std::string& name);
// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path);

// Reads a file from start to end in pieces.
class Reader {
public:
    Reader() = default;
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    bool Open(const std::string& path, std::string& error);
    // Moves to offset from the start; false when the file cannot.
    bool Seek(std::uint64_t offset);
    // Bytes read into buffer (0 at the end); -1 on a read error (error set).
    long long Read(void* buffer, size_t size, std::string& error);

private:
    std::intptr_t handle_ = -1;
};

struct FileInfo {
    std::uint64_t bytes = 0;
    std::int64_t modified = 0;  // seconds since 1970 (UTC)
};
// nullopt when path is no file.
std::optional<FileInfo> InfoOf(const std::string& path);

bool ReadWhole(const std::string& path, std::string& bytes, std::string& error);

// Writes bytes to a new file beside path, flushes it to the disk and renames it over path, so that
// a reader sees either the old file or the whole new one.
bool ReplaceAtomically(const std::string& path, const std::string& bytes, std::string& error);

// Creates path with these bytes, readable by its owner alone; fails (error set) when anything
// already exists there, which is never overwritten.
bool CreatePrivateFile(const std::string& path, const std::string& bytes, std::string& error);

// True when users other than the file's owner (and the system's administrators) may read it.
bool OthersMayRead(const std::string& path);

bool MakeFolder(const std::string& path, std::string& error);
bool RemoveFile(const std::string& path);

// True when standard output (1) or standard error (2) is a terminal.
bool IsTerminal(int stream);

}  // namespace qs::publish::files
