#pragma once
// Files and folders.
#include <string>
#include <string_view>
#include <vector>

namespace qs {

bool FileExists(const std::wstring& path);       // an existing file, not a folder
bool DirectoryExists(const std::wstring& path);  // an existing folder
// Creates the folder with every missing parent; true when the folder exists afterwards.
bool ForceDirectories(const std::wstring& path);
std::wstring ExtractFileDir(const std::wstring& path);   // without the trailing separator
std::wstring ExtractFileName(const std::wstring& path);  // name and extension
std::wstring ProgramFilePath();                           // the running program file

// Writes lines in the ANSI code page, each followed by CR LF, no byte-order mark; creates or
// overwrites the file. Raises OsError when the file cannot be created or written.
void WriteAnsiLines(const std::wstring& path, const std::vector<std::wstring>& lines);
std::string ReadAllBytes(const std::wstring& path);  // empty when the file cannot be read
// Writes bytes to path whole: to path + ".new" first, flushed, then moved over the old file in
// one step, so that a crash leaves either the old file or the new one. False (and no temporary
// left behind) when any step failed.
bool WriteFileReplacing(const std::wstring& path, std::string_view bytes);

}  // namespace qs
