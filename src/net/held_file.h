#pragma once
// A fetched program file held from its verification until its process has started. It is open
// for reading and shares nothing but reading: while it is held, Windows refuses every other
// opening that would write it, and every rename, replacement or deletion of it (each needs write
// or delete access, which the sharing does not grant). The program's own start only reads and
// maps the file, which the sharing allows. So the bytes judged here are the bytes that run.
#include <windows.h>

#include <string>

#include "net/file_expectation.h"
#include "util/handles.h"

namespace qs::net {

class HeldFile {
public:
    // Opens path and holds it; IsHeld() tells whether that succeeded.
    explicit HeldFile(const std::wstring& path);
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool IsHeld() const { return static_cast<bool>(file_); }
    DWORD OpenError() const { return openError_; }
    const std::wstring& Path() const { return path_; }

    // Reads the held file from its start: true when its size and SHA-256 are what expected gives
    // (what it leaves out is not compared). False when it is not held, a read fails, the hash
    // cannot be computed, or the expectation is invalid.
    bool Matches(const FileExpectation& expected) const;

private:
    std::wstring path_;
    FileHandle file_;
    DWORD openError_ = 0;
};

}  // namespace qs::net
