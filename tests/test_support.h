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
std::string ReadFileBytes(const std::wstring& path);
void RemoveTree(const std::wstring& path);

// The local distribution host: files below its root are served at HostUrl() + "/" + relative path.
std::wstring HostUrl();
std::wstring HostRoot();
// Places a file on the host (relative path with '/'), with an optional fault ("404", "short" ...).
void HostPut(const std::wstring& relative, const std::string& bytes, const std::string& fault = "");
// Removes a file and its fault from the host (the path then answers 404).
void HostRemove(const std::wstring& relative);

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

private:
    HANDLE process_ = nullptr;
    HANDLE suspendedThread_ = nullptr;
    DWORD id_ = 0;
};

}  // namespace qs::test
