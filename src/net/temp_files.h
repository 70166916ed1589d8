#pragma once
// The temporary files that downloads write beside their targets. Their names are short (13
// characters), so any name that fits as a target fits as a temporary in the same folder; they
// are never taken for a mod, and those left by an interrupted earlier run are removed.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "net/file_stamp.h"
#include "util/handles.h"

namespace qs::net {

// "~qs" + 5 hexadecimal digits + ".part"; also the longer names of earlier versions
// ("<target>.<process>-<thread>-<n>.download").
bool IsTransferTempName(std::wstring_view name);

// A new temporary file in folder, open for reading and writing, deleted when this owner ends
// unless it was committed (renamed to its target). It is held from its creation to its rename:
// other processes may read it, but not write, rename, replace or delete it (no write or delete
// sharing), and both the rename and the deletion go through this owner's own handle, so that the
// file that was written and checked is the one that takes the target's name.
class TempFile {
public:
    explicit TempFile(const std::wstring& folder);
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    bool IsOpen() const { return static_cast<bool>(file_); }
    DWORD OpenError() const { return openError_; }
    HANDLE Handle() const { return file_.get(); }
    const std::wstring& Path() const { return path_; }
    // Empties the file and puts the write position at its start.
    bool Truncate();
    // Flushes the file, renames it through its handle to target (never replacing a file there, or,
    // with replace, replacing it in one step), flushes again and closes it. The error of the
    // failed step, or 0.
    DWORD Commit(const std::wstring& target, bool replace = false);
    // The committed file's stamp, read through its handle just before that closed (nullopt before
    // a commit, or when the file system did not tell): a later stamp of the target that differs
    // belongs to a file that was changed or put in its place since.
    const std::optional<FileStamp>& Stored() const { return stored_; }

private:
    std::wstring path_;
    FileHandle file_;
    DWORD openError_ = 0;
    bool committed_ = false;
    std::optional<FileStamp> stored_;
};

// Deletes the temporaries of the downloads still running (the program is ending): each is marked
// for deletion through its owner's handle and goes when that handle closes, at the latest with
// the process.
void RemoveLiveTempFiles();

// Deletes the transfer temporaries in folder that no running download of this process owns;
// returns how many were removed.
int RemoveStaleTempFiles(const std::wstring& folder);

}  // namespace qs::net
