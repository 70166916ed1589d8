#pragma once
// The stamp of a file as the file system tells it.
#include <windows.h>

#include <optional>
#include <string>

#include "net/file_stamp.h"

namespace qs::net {

// Of an open file (which needs no more than attribute access); nullopt for a folder or when the
// file system does not tell.
std::optional<FileStamp> StampOfOpenFile(HANDLE file);
// Of the file at path; nullopt when it is no file or its attributes cannot be read. Reading
// attributes alone conflicts with no other opening of the file, whatever that one shares.
std::optional<FileStamp> StampOfPath(const std::wstring& path);

}  // namespace qs::net
