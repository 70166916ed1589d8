#pragma once
// File names that come from the manifest: which of them may be joined into a path, how they
// are shown in the log and how they go into a download address.
#include <string>
#include <string_view>

namespace qs::sync {

// True for a plain file name that may be joined to a folder path: at most 255 characters; no
// folder separators, drive or stream colons, wildcards, quotes, pipes, angle brackets or control
// characters; not "." or ".." and no ".." inside; no trailing dot or blank; not a reserved device
// name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$, also with an extension).
// The empty name is not a plain file name either; see IsUsableName.
bool IsPlainFileName(std::wstring_view name);

// The names the program acts on: plain file names, and the empty name, which the check keeps as
// a missing entry (no file can exist under it, and no download can be written to it).
inline bool IsUsableName(std::wstring_view name) { return name.empty() || IsPlainFileName(name); }

// A name made fit for one log line: control characters shown as \xHH, the rest whole (a plain
// file name is shown unchanged).
std::wstring DisplayName(std::wstring_view name);

// base + folder + name, with the name's characters that would change the address's meaning
// (blank, '#', '%', anything outside printable ASCII) percent-encoded as UTF-8.
std::wstring ModUrl(std::wstring_view base, std::wstring_view folder, std::wstring_view name);

// True when path, made absolute, lies directly inside folder (both compared without regard to case).
bool IsDirectlyInside(const std::wstring& path, const std::wstring& folder);

}  // namespace qs::sync
