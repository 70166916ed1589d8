#include "app/update_swap.h"

#include <functional>

#include "app/self_update.h"
#include "net/download.h"
#include "util/files.h"
#include "util/handles.h"
#include "util/instance_lock.h"
#include "util/strings.h"
#include "util/text.h"

namespace qs {

namespace {

// Held by the process that runs a swap (the watcher), from its first step to its end.
const wchar_t kSwapMutexName[] = L"Local\\Quillsync.Brevalo.Swap";
// Held around every change of the record that depends on what it said (the proof against the
// watcher's verdict).
const wchar_t kJournalMutexName[] = L"Local\\Quillsync.Brevalo.SwapJournal";
constexpr DWORD kPollMs = 100;
// How long a repair waits for the old program's process to end after the proof.
constexpr DWORD kWatcherEndWaitMs = 10000;

SwapEnvironment& Environment() {
    static SwapEnvironment environment;
    return environment;
}

std::wstring JournalPath() { return Environment().dataFolder + L"\\" + kSwapJournalName; }
std::wstring HoldPath() { return Environment().dataFolder + L"\\" + kHeldUpdateName; }

bool SameFile(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Waits up to ms while answering the thread's messages.
void WaitAnswering(DWORD ms, HANDLE object = nullptr) {
    const ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        ProcessMessages();
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return;
        const DWORD step = static_cast<DWORD>(std::min<ULONGLONG>(end - now, kPollMs));
        if (object) {
            if (WaitForSingleObject(object, step) != WAIT_TIMEOUT) return;
        } else {
            Sleep(step);
        }
    }
}

void PauseForTest(SwapStep step) {
    const SwapTimings& t = Environment().timings;
    if (t.pauseAfter == step) WaitAnswering(t.pauseMs);
}

// A named mutex held for the life of this object (also when its last holder ended without
// letting it go).
class NamedLock {
public:
    NamedLock(const wchar_t* name, DWORD waitMs) : mutex_(CreateMutexW(nullptr, FALSE, name)) {
        if (!mutex_) return;
        const DWORD r = WaitForSingleObject(mutex_.get(), waitMs);
        held_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    }
    ~NamedLock() { Release(); }
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    bool Held() const { return held_; }
    void Release() {
        if (held_) ReleaseMutex(mutex_.get());
        held_ = false;
    }

private:
    KernelHandle mutex_;
    bool held_ = false;
};

// The record changes only under this lock; without it (another process keeps it for long) the
// change is not made.
struct JournalLock : NamedLock {
    JournalLock() : NamedLock(kJournalMutexName, 10000) {}
};

std::uint64_t AsNumber(const FILETIME& t) {
    return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
}

ProcessStamp StampOf(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return {};
    return ProcessStamp{GetProcessId(process), AsNumber(created)};
}

ProcessStamp OwnStamp() { return StampOf(GetCurrentProcess()); }

// The process, when it is still the one the stamp names.
KernelHandle OpenStamped(const ProcessStamp& stamp, DWORD access) {
    if (stamp.Empty()) return {};
    KernelHandle process(OpenProcess(access | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, stamp.id));
    if (!process || StampOf(process.get()) != stamp) return {};
    return process;
}

bool IsRunning(const ProcessStamp& stamp) {
    KernelHandle process = OpenStamped(stamp, 0);
    return process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// How long ago the process was created, in milliseconds.
ULONGLONG AgeMs(const ProcessStamp& stamp) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t n = AsNumber(now);
    return n > stamp.created ? (n - stamp.created) / 10000 : 0;
}

void EndProcess(const ProcessStamp& stamp) {
    KernelHandle process = OpenStamped(stamp, PROCESS_TERMINATE);
    if (!process) return;
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 10000);
}

bool Busy(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// Runs op until it succeeds or fails for another reason than a file that another program holds,
// for at most busyRetryMs.
bool WhileBusy(const std::function<bool()>& op) {
    const ULONGLONG end = GetTickCount64() + Environment().timings.busyRetryMs;
    for (;;) {
        if (op()) return true;
        if (!Busy(GetLastError()) || GetTickCount64() >= end) return false;
        WaitAnswering(kPollMs);
    }
}

bool Remove(const std::wstring& path) {
    if (DirectoryExists(path)) return false;  // not a file, and no scanner's
    return WhileBusy([&] {
        if (DeleteFileW(path.c_str())) return true;
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
        SetLastError(error);
        return false;
    });
}

// Opens the file so that nobody can write, rename or delete it while the handle lives.
FileHandle OpenHeld(const std::wstring& path) {
    FileHandle file;
    WhileBusy([&] {
        file.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
        return static_cast<bool>(file);
    });
    return file;
}

// The size and SHA-256 of an open program file; nullopt when it cannot be read whole or is no
// program for this machine.
std::optional<ProgramIdentity> IdentityOf(HANDLE file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0 || size.QuadPart > 0x7FFFFFFF) return std::nullopt;
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    LARGE_INTEGER start{};
    DWORD read = 0;
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) ||
        !ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size())
        return std::nullopt;
    if (!IsProgramImage(bytes, RunningImageKind())) return std::nullopt;
    // A hash that cannot be computed identifies nothing.
    const std::optional<crypto::Digest> digest = crypto::Sha256Of(bytes);
    if (!digest) return std::nullopt;
    return ProgramIdentity{bytes.size(), *digest};
}

bool HasIdentity(const std::wstring& path, const ProgramIdentity& identity) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    const auto found = IdentityOf(file.get());
    return found && *found == identity;
}

struct Started {
    KernelHandle process;
    KernelHandle thread;
    ProcessStamp stamp;
};

// Starts the program file, suspended, only when it is the program of that identity: the file is
// held (no writing, renaming or deleting by anyone) from the check until the process exists.
std::optional<Started> StartVerified(const std::wstring& path, const ProgramIdentity& identity,
                                     const std::wstring& folder) {
    FileHandle held = OpenHeld(path);
    if (!held) return std::nullopt;
    const auto found = IdentityOf(held.get());
    if (!found || *found != identity) return std::nullopt;
    std::wstring command = L"\"" + path + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_DEFAULT_ERROR_MODE,
                        nullptr, folder.c_str(), &si, &pi))
        return std::nullopt;
    Started started{KernelHandle(pi.hProcess), KernelHandle(pi.hThread), {}};
    started.stamp = StampOf(pi.hProcess);
    return started;
}

std::wstring Seconds(DWORD ms) { return std::to_wstring((ms + 999) / 1000); }

std::wstring ExitedReason(DWORD code) {
    return L"новая версия завершилась при запуске (код " + std::to_wstring(code) + L")";
}
std::wstring OverdueReason(DWORD limitMs) { return L"новая версия не запустилась за " + Seconds(limitMs) + L" с"; }
const wchar_t kNotStartedReason[] = L"новая версия не запускается";
const wchar_t kInterruptedReason[] = L"запуск новой версии был прерван";

// The files of the swap, by full name.
std::wstring OldFile(const SwapJournal& j) { return j.folder + L"\\" + j.oldName; }
std::wstring UpdateFile(const SwapJournal& j) { return j.folder + L"\\" + j.updateName; }
std::wstring ReleaseFile(const SwapJournal& j) { return j.folder + L"\\" + j.releaseName; }
std::wstring DownloadedFile(const SwapJournal& j) { return Environment().dataFolder + L"\\" + j.updateName; }

// Removes what the swap brought: the new program under its download name (here or in the data
// folder) and under its release name when that file is the new program. The old file stays.
bool RemoveNewProgram(const SwapJournal& j) {
    bool removed = true;
    for (const std::wstring& path : {UpdateFile(j), DownloadedFile(j), ReleaseFile(j)}) {
        if (SameFile(path, OldFile(j)) || SameFile(path, Environment().programFile) || !FileExists(path)) continue;
        // Before the rename a file of the release name that is not the new program is none of the
        // swap's; from the rename on, that name is the swap's, whatever was put there since.
        if (SameFile(path, ReleaseFile(j)) && j.step == SwapStep::Place && !HasIdentity(path, j.identity)) continue;
        if (!Remove(path)) removed = false;
    }
    return removed;
}

// The new program failed: it is ended and removed, its version held back, the record ended.
// Nothing is held when it cannot be removed: the record stays, and the next start tries again.
std::optional<HeldUpdate> RollBack(const SwapJournal& j) {
    EndProcess(j.trial);
    if (!RemoveNewProgram(j)) return std::nullopt;
    HeldUpdate hold{j.newVersion, j.reason.empty() ? kInterruptedReason : j.reason};
    WriteHold(HoldPath(), hold);
    DeleteFileW(JournalPath().c_str());
    return hold;
}

// The new program never ran: its files go, nothing is held.
void Undo(const SwapJournal& j) {
    if (RemoveNewProgram(j)) DeleteFileW(JournalPath().c_str());
}

// After the proof: once the old program's process has ended, its file goes, then the record.
bool FinishProved(const SwapJournal& j, DWORD waitMs) {
    if (KernelHandle watcher = OpenStamped(j.watcher, 0)) {
        if (WaitForSingleObject(watcher.get(), waitMs) == WAIT_TIMEOUT) return false;
    }
    const std::wstring old = OldFile(j);
    if (!SameFile(old, Environment().programFile) && !SameFile(old, ReleaseFile(j)) && !Remove(old)) return false;
    DeleteFileW(JournalPath().c_str());
    const auto hold = ReadHold(HoldPath());
    if (hold && hold->version == j.newVersion) DeleteFileW(HoldPath().c_str());
    return true;
}

struct Verdict {
    bool proved = false;
    std::wstring reason;
};

// The watcher's decision, taken under the record's lock against the trial's proof: a proof
// recorded first stands; otherwise the record says failed (with the reason) before anything is
// undone.
Verdict Judge(std::wstring reason) {
    JournalLock lock;
    auto j = ReadJournal(JournalPath());
    if (j && j->step == SwapStep::Proved) return {true, {}};
    if (j && j->step == SwapStep::Trial) {
        j->step = SwapStep::Failed;
        j->reason = reason;
        WriteJournal(JournalPath(), *j);
    }
    return {false, reason};
}

// Waits until the trial proves itself, ends, or is past its time (counted from its start).
Verdict Watch(HANDLE trial, const ProcessStamp& stamp) {
    const DWORD limit = Environment().timings.trialLimitMs;
    for (;;) {
        // (A record that cannot be read just now is read again at the next turn.)
        const auto j = ReadJournal(JournalPath());
        if (j && j->step == SwapStep::Proved) return {true, {}};
        if (j && (j->step != SwapStep::Trial || j->trial != stamp)) return Judge(kInterruptedReason);
        if (WaitForSingleObject(trial, 0) != WAIT_TIMEOUT) {
            DWORD code = 0;
            GetExitCodeProcess(trial, &code);
            return Judge(ExitedReason(code));
        }
        if (AgeMs(stamp) >= limit) return Judge(OverdueReason(limit));
        WaitAnswering(kPollMs, trial);
    }
}

// This process's file has the identity the record gives the new program.
bool IsNewProgramFile(const SwapJournal& j) {
    const std::wstring self = Environment().programFile;
    return SameFile(self, ReleaseFile(j)) && HasIdentity(self, j.identity);
}

SwapRole RoleOf(const SwapJournal& j) {
    if (!j.trial.Empty() && j.trial == OwnStamp()) return SwapRole::Trial;
    if (IsNewProgramFile(j)) return SwapRole::NewFile;
    if (SameFile(Environment().programFile, OldFile(j))) return SwapRole::OldFile;
    return SwapRole::Other;
}

// The version on trial must be the one the manifest named; any other one is not the update.
StartRole TrialRole(const SwapJournal& j) {
    return j.newVersion == Environment().programVersion ? StartRole::Trial : StartRole::End;
}

void ReleaseInstance() {
    if (auto* lock = Environment().instanceLock) lock->Release();
}
void HoldInstance() {
    if (auto* lock = Environment().instanceLock) {
        for (int i = 0; i < 50 && !lock->Hold(100); ++i) ProcessMessages();
    }
}

// The watcher's part from the start of the trial on. Ends the process when it was proved.
SwapOutcome TrialAndVerdict(SwapJournal j, NamedLock& swapLock) {
    std::optional<Started> started = StartVerified(ReleaseFile(j), j.identity, j.folder);
    if (!started) {
        j.step = SwapStep::Failed;
        j.reason = kNotStartedReason;
        WriteJournal(JournalPath(), j);
        const auto hold = RollBack(j);
        return {hold ? SwapResult::RolledBack : SwapResult::NotInstalled, hold.value_or(HeldUpdate{})};
    }
    {
        JournalLock lock;
        j.trial = started->stamp;
        WriteJournal(JournalPath(), j);
    }
    // The new program passes the single-instance guard; this one shows nothing meanwhile.
    ReleaseInstance();
    ResumeThread(started->thread.get());
    started->thread.reset();
    if (HWND owner = Environment().owner) ShowWindow(owner, SW_HIDE);
    PauseForTest(SwapStep::Trial);
    const Verdict verdict = Watch(started->process.get(), started->stamp);
    if (verdict.proved) {
        // The new program removes this file once this process has ended.
        swapLock.Release();
        ExitProcess(0);
    }
    PauseForTest(SwapStep::Failed);
    j.step = SwapStep::Failed;
    j.reason = verdict.reason;
    const auto hold = RollBack(j);
    HoldInstance();
    if (HWND owner = Environment().owner) ShowWindow(owner, SW_SHOWNA);
    return {hold ? SwapResult::RolledBack : SwapResult::NotInstalled, hold.value_or(HeldUpdate{})};
}

}  // namespace

SwapTimings SwapTimingsFromEnvironment(SwapTimings timings) {
    const auto number = [](const wchar_t* name, DWORD& value) {
        wchar_t text[32] = {};
        const DWORD n = GetEnvironmentVariableW(name, text, 32);
        if (n == 0 || n >= 32) return;
        if (const auto parsed = text::ParseByteCount(text); parsed && *parsed <= 0xFFFFFFFFu)
            value = static_cast<DWORD>(*parsed);
    };
    number(L"QS_TEST_SWAP_PROOF_MS", timings.proofMs);
    number(L"QS_TEST_SWAP_TRIAL_MS", timings.trialLimitMs);
    number(L"QS_TEST_SWAP_BUSY_MS", timings.busyRetryMs);
    number(L"QS_TEST_SWAP_PAUSE_MS", timings.pauseMs);
    wchar_t step[16] = {};
    const DWORD n = GetEnvironmentVariableW(L"QS_TEST_SWAP_PAUSE_AFTER", step, 16);
    if (n > 0 && n < 16) timings.pauseAfter = StepNamed(WideToUtf8(step));
    return timings;
}

void ConfigureSwap(const SwapEnvironment& environment) { Environment() = environment; }
const SwapEnvironment& SwapSetup() { return Environment(); }

std::wstring RolledBackText(const std::wstring& newVersion, const std::wstring& currentVersion) {
    return L"Не удалось запустить новую версию программы (" + newVersion + L").\nПрограмма запустится в текущей версии " +
           currentVersion + L".";
}

SwapOutcome RunSwap(const SwapRequest& request) {
    const SwapEnvironment& env = Environment();
    SwapJournal j;
    j.folder = ExtractFileDir(env.programFile);
    j.oldName = ExtractFileName(env.programFile);
    j.oldVersion = env.programVersion;
    j.newVersion = request.newVersion;
    j.updateName = request.updateName;
    j.releaseName = request.releaseName;
    j.watcher = OwnStamp();
    const auto removeDownload = [&] { DeleteFileW(request.downloaded.c_str()); };

    NamedLock swapLock(kSwapMutexName, 0);
    if (!swapLock.Held()) {
        removeDownload();
        return {SwapResult::NotInstalled, {}};
    }
    // What the swap will start is what is checked now, from a handle nobody may write through.
    {
        FileHandle held = OpenHeld(request.downloaded);
        const auto identity = held ? IdentityOf(held.get()) : std::nullopt;
        if (!identity || !request.expected.Matches(identity->bytes, identity->sha256)) {
            held.reset();
            removeDownload();
            return {SwapResult::NotAsDescribed, {}};
        }
        j.identity = *identity;
    }

    j.step = SwapStep::Place;
    if (!WriteJournal(JournalPath(), j)) {
        removeDownload();
        return {SwapResult::FolderNotWritable, {}};
    }
    const std::wstring placed = UpdateFile(j);
    if (!SameFile(request.downloaded, placed) && !MoveFileExW(request.downloaded.c_str(), placed.c_str(), MOVEFILE_COPY_ALLOWED)) {
        Undo(j);
        return {SwapResult::FolderNotWritable, {}};
    }
    PauseForTest(SwapStep::Place);

    j.step = SwapStep::Name;
    if (!WriteJournal(JournalPath(), j)) {
        Undo(j);
        return {SwapResult::FolderNotWritable, {}};
    }
    // A file that already bears the new name goes first (the old program never bears it).
    const std::wstring release = ReleaseFile(j);
    if (SameFile(release, env.programFile)) {
        Undo(j);
        return {SwapResult::NotInstalled, {}};
    }
    const bool named = Remove(release) && WhileBusy([&] { return MoveFileExW(placed.c_str(), release.c_str(), 0) != FALSE; });
    if (!named) {
        Undo(j);
        return {SwapResult::NotInstalled, {}};
    }
    PauseForTest(SwapStep::Name);

    j.step = SwapStep::Trial;
    if (!WriteJournal(JournalPath(), j)) {
        Undo(j);
        return {SwapResult::FolderNotWritable, {}};
    }
    return TrialAndVerdict(j, swapLock);
}

StartDecision RecoverSwapAtStart() {
    const std::wstring path = JournalPath();
    if (!FileExists(path)) return {};
    auto j = ReadJournal(path);
    if (!j) {
        // Not a record this program wrote: nothing in it can be acted on.
        NamedLock swapLock(kSwapMutexName, 0);
        if (!swapLock.Held()) return {StartRole::WaitForWatcher, {}};
        DeleteFileW(path.c_str());
        return {};
    }
    const SwapRole role = RoleOf(*j);
    if (role == SwapRole::Trial) return {j->step == SwapStep::Trial ? TrialRole(*j) : StartRole::End, {}};

    NamedLock swapLock(kSwapMutexName, 0);
    if (!swapLock.Held()) return {StartRole::WaitForWatcher, {}};
    // The record may have changed while the lock was being taken.
    j = ReadJournal(path);
    if (!j) return {};
    const bool trialRunning = IsRunning(j->trial);
    switch (DecideRecovery(j->step, role, trialRunning)) {
        case RecoveryAction::RunAsTrial:
            return {TrialRole(*j), {}};
        case RecoveryAction::Leave:
            return {StartRole::End, {}};
        case RecoveryAction::BecomeTrial: {
            if (j->newVersion != Environment().programVersion) return {StartRole::Normal, {}};
            JournalLock lock;
            j->step = SwapStep::Trial;
            j->trial = OwnStamp();
            j->watcher = {};
            j->reason.clear();
            WriteJournal(path, *j);
            return {StartRole::Trial, {}};
        }
        case RecoveryAction::Undo:
            Undo(*j);
            return {};
        case RecoveryAction::Watch: {
            KernelHandle trial = OpenStamped(j->trial, PROCESS_TERMINATE);
            if (trial) {
                const Verdict verdict = Watch(trial.get(), j->trial);
                if (verdict.proved) return {StartRole::Normal, {}};  // its window takes this start over
                j->reason = verdict.reason;
            }
            return {StartRole::Normal, RollBack(*j)};
        }
        case RecoveryAction::Rollback:
            if (j->step == SwapStep::Trial) j->reason = kInterruptedReason;
            return {StartRole::Normal, RollBack(*j)};
        case RecoveryAction::Finish:
            FinishProved(*j, kWatcherEndWaitMs);
            return {};
        case RecoveryAction::HandOver: {
            // The proved program starts in this one's place and removes this file after it.
            {
                JournalLock lock;
                j->watcher = OwnStamp();
                WriteJournal(path, *j);
            }
            std::optional<Started> started = StartVerified(ReleaseFile(*j), j->identity, j->folder);
            if (!started) return {};
            swapLock.Release();
            ReleaseInstance();
            ResumeThread(started->thread.get());
            return {StartRole::End, {}};
        }
    }
    return {};
}

bool WaitForSwapWatcher(DWORD waitMs) {
    KernelHandle mutex(CreateMutexW(nullptr, FALSE, kSwapMutexName));
    if (!mutex) return true;
    const ULONGLONG end = GetTickCount64() + waitMs;
    for (;;) {
        const DWORD r = WaitForSingleObject(mutex.get(), kPollMs);
        if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) {
            ReleaseMutex(mutex.get());
            return true;
        }
        ProcessMessages();
        if (GetTickCount64() >= end) return false;
    }
}

bool HandleUnwatchedTrial(const std::wstring& dataFolder, DWORD trialLimitMs) {
    const std::wstring path = dataFolder + L"\\" + kSwapJournalName;
    auto j = ReadJournal(path);
    if (!j || j->step != SwapStep::Trial || !IsRunning(j->trial)) return false;
    NamedLock swapLock(kSwapMutexName, 0);
    if (!swapLock.Held()) return false;  // watched: its watcher ends it in time
    if (AgeMs(j->trial) < trialLimitMs) return true;
    {
        JournalLock lock;
        j = ReadJournal(path);
        if (!j || j->step != SwapStep::Trial) return false;
        j->step = SwapStep::Failed;
        j->reason = OverdueReason(trialLimitMs);
        WriteJournal(path, *j);
    }
    EndProcess(j->trial);
    return false;
}

bool RecordProof() {
    JournalLock lock;
    if (!lock.Held()) return false;
    auto j = ReadJournal(JournalPath());
    if (!j || j->step != SwapStep::Trial || j->trial != OwnStamp()) return false;
    j->step = SwapStep::Proved;
    return WriteJournal(JournalPath(), *j);
}

bool FinishAfterProof() {
    const auto j = ReadJournal(JournalPath());
    if (!j || j->step != SwapStep::Proved) return true;
    return FinishProved(*j, 0);
}

}  // namespace qs
