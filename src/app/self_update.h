#pragma once
// The self-update at start-up: the program asks the distribution host for the current version
// and, when it differs from its own, fetches the new program file and swaps itself for it
// (update_swap.h): the running program's file stays until the new program has proved itself.
//
// Only a usable replacement is ever started: a complete download that is the program the
// manifest describes and a program for this machine, under a name it can bear.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include <memory>

#include "app/update_journal.h"
#include "sync/manifest_trust.h"

namespace qs {

// Texts of the check's message boxes (caption kUpdateBoxCaption, flags kUpdateBoxFlags).
extern const wchar_t kUpdateOfflineText[];
extern const wchar_t kUpdateNotInstalledText[];
extern const wchar_t kUpdateFolderNotWritableText[];
extern const wchar_t kUpdateNotAsDescribedText[];
extern const wchar_t kUpdateBoxCaption[];
constexpr UINT kUpdateBoxFlags = MB_OK | MB_ICONWARNING | MB_TOPMOST;  // 0x40030

// "Quillsync Brevalo v" + version + ".exe".
std::wstring ReleaseFileNameFor(const std::wstring& version);
// True when the version text can be part of a file name: no \ / : * ? " < > | and no control
// characters. An empty text is usable.
bool IsUsableVersionText(std::wstring_view version);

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
    Held,             // lastversion names the version that failed here before: nothing fetched
    Ready,            // the new program lies in the data folder under updateFileName
};

struct UpdatePlan {
    UpdateOutcome outcome = UpdateOutcome::UpToDate;
    std::wstring latestVersion;
    std::wstring releaseFileName;  // bare names in the program's folder
    std::wstring updateFileName;
    // The manifest accepted at this start (its copy is dataFolder + "\Update.ini"); null when none was.
    std::shared_ptr<const sync::AcceptedManifest> manifest;
    std::wstring downloaded;           // Ready: the new program's full name in the data folder
    sync::FileExpectation expected;    // what the manifest says the new program is
    std::optional<HeldUpdate> hold;    // Held: the version held back and why
};

// Steps up to and including the verified download of the new program into the data folder;
// never ends the process and shows nothing. Whatever arrived but cannot be used is deleted again.
// A version held back (update_journal.h) is not fetched; a manifest naming another version ends
// the hold. The calling
// thread's messages are handled meanwhile; a quit among them ends the check (UpToDate).
// A manifest that has not arrived within kStartupManifestLimitMs is abandoned, so that the
// player sees the program (or its no-connection box) in time: the start then goes on as one
// without connection (Offline). The new program's download that follows has no time limit of
// its own: it goes on while it progresses, as every download does.
constexpr ULONGLONG kStartupManifestLimitMs = 20000;
UpdatePlan PrepareUpdate(const UpdateSetup& setup);

// The start-up check: the offline warning, the fresh manifest, the comparison, and the swap,
// which ends the process once the new program has proved itself (ConfigureSwap comes first).
// Returns when start-up should go on, with the manifest it accepted (null when none); when an
// update was published but could not be installed, or its new program failed, it says so in a
// message box first. A version held back is said in the status log (update_reports.h).
std::shared_ptr<const sync::AcceptedManifest> CheckForUpdate(const std::wstring& dataFolder,
                                                             const std::wstring& programVersion, HWND owner);

// A test-only switch: with the environment variable QS_TEST_FORCE_OFFLINE set to 1 the process
// behaves as on a machine without a network connection.
void ApplyOfflineTestSwitch();

}  // namespace qs
