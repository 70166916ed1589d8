#pragma once
// The self-update at start-up: the program asks the distribution host for the current version
// and, when it differs from its own, fetches the new program file, puts it next to itself and
// hands the swap to a small batch script, delete.bat, that runs after this process has ended.
//
// The running program is only ever deleted by that script, and the script is only written when
// a usable replacement already lies next to the program: a complete download that is a program
// for this machine, under a name that the script can spell.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include <memory>

#include "sync/manifest_trust.h"

namespace qs {

// Texts of the check's message boxes (caption kUpdateBoxCaption, flags kUpdateBoxFlags).
extern const wchar_t kUpdateOfflineText[];
extern const wchar_t kUpdateNotInstalledText[];
extern const wchar_t kUpdateFolderNotWritableText[];
extern const wchar_t kUpdateNotAsDescribedText[];
extern const wchar_t kUpdateBoxCaption[];
constexpr UINT kUpdateBoxFlags = MB_OK | MB_ICONWARNING | MB_TOPMOST;  // 0x40030

constexpr wchar_t kReplacementScriptName[] = L"delete.bat";

// "Quillsync Brevalo v" + version + ".exe".
std::wstring ReleaseFileNameFor(const std::wstring& version);
// True when the version text can be part of a file name: no \ / : * ? " < > | and no control
// characters. An empty text is usable.
bool IsUsableVersionText(std::wstring_view version);

// The six lines of delete.bat as bytes in codePage, each ending in CR LF. The script switches the
// console to code page 1251 before it names any file, so a name is only written when its bytes
// in codePage read back as the same name in code page 1251; otherwise (a name that the script
// could not spell, which might even turn into a wildcard) there is no script.
std::optional<std::string> ReplacementScript(const std::wstring& programFileName, const std::wstring& releaseFileName,
                                             const std::wstring& updateFileName, UINT codePage = CP_ACP);

// What a program file must be to replace this one: a PE image of the same machine type and
// optional-header kind as the running image, an executable and not a library, with every section,
// the symbol table and the signature lying inside the file (so a truncated body is refused).
struct ImageKind {
    WORD machine = 0;
    WORD magic = 0;  // IMAGE_NT_OPTIONAL_HDR32_MAGIC or IMAGE_NT_OPTIONAL_HDR64_MAGIC
};
ImageKind RunningImageKind();
bool IsProgramImage(std::string_view bytes, const ImageKind& kind);

// Everything the check needs to know about where it runs.
struct UpdateSetup {
    std::wstring baseUrl;         // DistributionBaseUrl
    std::wstring dataFolder;      // DataFolder
    std::wstring programVersion;  // ProgramVersion
    std::wstring programFile;     // full name of the running program file
};

enum class UpdateOutcome {
    Offline,          // no connection: nothing was downloaded
    UpToDate,         // lastversion equals ProgramVersion, or no manifest arrived
    NotInstalled,     // another version is published but no usable replacement could be put in place
    NotAsDescribed,   // the program the host serves is not the one whose size and hash the manifest gives
    FolderNotWritable,  // the new program could not be put next to this one
    Ready,            // the new program lies next to this one under updateFileName
};

struct UpdatePlan {
    UpdateOutcome outcome = UpdateOutcome::UpToDate;
    std::wstring latestVersion;
    std::wstring releaseFileName;  // bare names in the program's folder
    std::wstring updateFileName;
    // The manifest accepted at this start (its copy is dataFolder + "\Update.ini"); null when none was.
    std::shared_ptr<const sync::AcceptedManifest> manifest;
};

// Steps up to and including putting the new program next to the running one; never ends the
// process and shows nothing. Whatever arrived but cannot be used is deleted again. The calling
// thread's messages are handled meanwhile; a quit among them ends the check (UpToDate).
// A manifest that has not arrived within kStartupManifestLimitMs is abandoned, so that the
// player sees the program (or its no-connection box) in time: the start then goes on as one
// without connection (Offline). The new program's download that follows has no time limit of
// its own: it goes on while it progresses, as every download does.
constexpr ULONGLONG kStartupManifestLimitMs = 20000;
UpdatePlan PrepareUpdate(const UpdateSetup& setup);

// Writes delete.bat into programFolder. False (and no script left behind) when it cannot be
// written or a name cannot be spelled in it.
bool WriteReplacementScript(const std::wstring& programFolder, const std::wstring& programFileName,
                            const std::wstring& releaseFileName, const std::wstring& updateFileName);

// Writes delete.bat next to the running program, starts it hidden through the shell and ends the
// process with exit code 0. Returns only when the script could not be written or started; the
// script is then removed again and the running program is still in place.
enum class ReplaceFailure { ScriptNotWritten, ScriptNotStarted };
ReplaceFailure ReplaceSelf(const std::wstring& releaseFileName, const std::wstring& updateFileName, HWND owner);

// The start-up check: the offline warning, the fresh manifest, the comparison, and the
// replacement, which ends the process. Returns when start-up should go on, with the manifest it
// accepted (null when none); when an update was published but could not be installed it says so
// in a message box first.
std::shared_ptr<const sync::AcceptedManifest> CheckForUpdate(const std::wstring& dataFolder,
                                                             const std::wstring& programVersion, HWND owner);

// A test-only switch: with the environment variable QS_TEST_FORCE_OFFLINE set to 1 the process
// behaves as on a machine without a network connection.
void ApplyOfflineTestSwitch();

}  // namespace qs
