#pragma once
// Shared test fixtures: temporary folders, the local distribution host, message pumping.
#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qs::test {

std::wstring Env(const wchar_t* name);
// A fresh, empty folder under the test run's temporary folder, removed with its content at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::wstring& Path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

void WriteFileBytes(const std::wstring& path, const std::string& bytes);
// The names of the files (not folders) in a folder.
std::vector<std::wstring> FilesIn(const std::wstring& folder);
// The largest file seen in folder while work runs (looked at again and again from another thread).
long long LargestFileDuring(const std::wstring& folder, const std::function<void()>& work);
std::string ReadFileBytes(const std::wstring& path);
void RemoveTree(const std::wstring& path);

// The local distribution host: files below its root are served at HostUrl() + "/" + relative path.
std::wstring HostUrl();
std::wstring HostRoot();
// Places a file on the host (relative path with '/'), with an optional fault ("404", "short" ...).
void HostPut(const std::wstring& relative, const std::string& bytes, const std::string& fault = "");
// Removes a file and its fault from the host (the path then answers 404).
void HostRemove(const std::wstring& relative);

// A whole ZIP archive (as every mod is) of exactly `size` bytes whose stored content follows a
// pattern picked by seed: one entry from 100 bytes on, an empty archive with a comment from 22.
// Shorter sizes give plain pattern bytes (no archive fits).
std::string ZipOfSize(size_t size, char seed = 'a');
// The lines of the host's request log whose path ends with pathEnd: connection, ms, path,
// Range header ("-" without), status, Cache-Control and Pragma headers ("-" without); each a
// vector of those fields.
std::vector<std::vector<std::string>> HostRequests(const std::string& pathEnd = "");
// Empties the host's request log (a test that reads it starts with this).
void ClearHostLog();

// Makes a folder take no new file (or take them again), through the Unix file attribute
// "immutable"; false when that cannot be arranged here.
bool SetImmutable(const std::wstring& folder, bool on);

// Processes window messages until done() holds or the time runs out; returns done().
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);
void PumpFor(DWORD ms);

}  // namespace qs::test

namespace qs::test {

// A program started by a test, ended (if still running) when this goes.
class StartedProgram {
public:
    // Starts path with arguments, with some environment variables replaced, in folder cwd (or
    // the test's own when empty); a suspended program runs from Resume on.
    StartedProgram(const std::wstring& path, const std::wstring& arguments,
                   const std::vector<std::pair<std::wstring, std::wstring>>& environment, const std::wstring& cwd = {},
                   bool suspended = false);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;
    bool Started() const { return process_ != nullptr; }
    void Resume();
    DWORD Id() const { return id_; }
    // Waits for the end; returns the exit code, or STILL_ACTIVE when it did not end in time.
    DWORD WaitForExit(DWORD timeoutMs);
    // The first visible top-level window of the given class that belongs to this process.
    HWND FindWindowOfClass(const wchar_t* className) const;
    // The program's application window (its taskbar entry), shown or not.
    HWND ApplicationWindow() const;

private:
    HANDLE process_ = nullptr;
    HANDLE suspendedThread_ = nullptr;
    DWORD id_ = 0;
};

}  // namespace qs::test
