#pragma once
// The record of a self-update in progress (the swap journal) and of a version that failed (the
// hold), both small files in the data folder, each replaced as a whole so that a reader finds
// either the old or the new content, never a mix.
//
// The swap keeps the running program's file untouched until the new program has proved itself:
//   place   the new program is moved from the data folder into the program's folder under its
//           download name (20 digits + ".exe");
//   name    a file already bearing the release name is removed and the new file is renamed to it;
//   trial   the new program is started and watched;
//   proved  the new program's window has answered for a few seconds: the old file may go;
//   failed  the new program ended, or did not prove itself in time: it goes, the old one stays.
// Each step is written here before it is taken. Whichever program starts next reads the record
// and finishes (proved) or undoes (anything else) what an interruption left half-done.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/crypto.h"

namespace qs {

enum class SwapStep { Place, Name, Trial, Proved, Failed };

// A process, told apart from a later one that reuses its id by its creation time.
struct ProcessStamp {
    DWORD id = 0;
    std::uint64_t created = 0;  // FILETIME as one number; 0 with id 0: none
    bool Empty() const { return id == 0; }
    friend bool operator==(const ProcessStamp&, const ProcessStamp&) = default;
};

// What the new program file is: its size and SHA-256 as verified before it was placed.
struct ProgramIdentity {
    std::uint64_t bytes = 0;
    crypto::Digest sha256{};
    friend bool operator==(const ProgramIdentity&, const ProgramIdentity&) = default;
};

struct SwapJournal {
    SwapStep step = SwapStep::Place;
    std::wstring folder;       // the program's folder, without a trailing separator
    std::wstring oldName;      // the old program's file name in that folder
    std::wstring oldVersion;
    std::wstring newVersion;
    std::wstring updateName;   // the new program's download name (20 digits + ".exe")
    std::wstring releaseName;  // "Quillsync Brevalo v" + newVersion + ".exe"
    ProgramIdentity identity;  // of the new program
    ProcessStamp watcher;      // the old program's process that runs the swap
    ProcessStamp trial;        // the new program's process, once started
    std::wstring reason;       // why the trial failed (step failed)
    friend bool operator==(const SwapJournal&, const SwapJournal&) = default;
};

// A step by the name the record gives it ("place", "name", "trial", "proved", "failed").
std::optional<SwapStep> StepNamed(std::string_view name);

// UTF-8 text, CR LF line ends: "[Swap]", then one "key=value" line per field.
std::string JournalText(const SwapJournal& journal);
// nullopt for a text that is not a complete journal (a missing or unknown key's value, a step
// that does not exist, a name with a separator): such a record is ignored.
std::optional<SwapJournal> ParseJournal(std::string_view text);

// A version that was tried and failed: not installed again while the manifest names it.
struct HeldUpdate {
    std::wstring version;
    std::wstring reason;  // for the status log, without a final full stop
    friend bool operator==(const HeldUpdate&, const HeldUpdate&) = default;
};
std::string HoldText(const HeldUpdate& hold);
std::optional<HeldUpdate> ParseHold(std::string_view text);
// True when the published version is the one held back.
bool IsHeld(const std::optional<HeldUpdate>& hold, const std::wstring& latestVersion);
// "Обновление до версии X отложено: <reason>."
std::wstring HoldLine(const HeldUpdate& hold);

// Who a program that starts while a journal exists is, with respect to that swap.
enum class SwapRole {
    Trial,    // the process the journal names as the new program's trial
    NewFile,  // started from the new program's file (its name and identity)
    OldFile,  // started from the old program's file
    Other,    // any other program file (another copy elsewhere)
};

// What that program does about the journal, when no live watcher runs the swap.
enum class RecoveryAction {
    RunAsTrial,   // go on as the trial: show the window and prove itself
    BecomeTrial,  // record itself as the trial (no watcher) and go on as one
    Leave,        // end at once, showing nothing (a trial that has already been judged)
    Undo,         // the new program never ran: remove its file, keep the old, no hold
    Watch,        // the trial still runs unwatched: watch it to its end
    Rollback,     // the trial failed or was interrupted: remove the new file, hold its version
    Finish,       // the new program was proved: remove the old file, end the record
    HandOver,     // the old program after a proof: start the proved new program and end
};
RecoveryAction DecideRecovery(SwapStep step, SwapRole role, bool trialRunning);

// Reads the file (nullopt when it is missing, unreadable or not a complete record).
std::optional<SwapJournal> ReadJournal(const std::wstring& path);
std::optional<HeldUpdate> ReadHold(const std::wstring& path);
// Replaces the file as a whole: the text goes to a temporary beside it, is flushed, and is
// renamed over the file. False (the file as it was) when that fails.
bool WriteFileAtomically(const std::wstring& path, const std::string& bytes);
bool WriteJournal(const std::wstring& path, const SwapJournal& journal);
bool WriteHold(const std::wstring& path, const HeldUpdate& hold);

// The files' names in the data folder.
constexpr wchar_t kSwapJournalName[] = L"UpdateSwap.ini";
constexpr wchar_t kHeldUpdateName[] = L"UpdateHold.ini";

}  // namespace qs
