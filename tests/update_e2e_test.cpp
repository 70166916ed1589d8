// The start-up self-update of the built program, end to end: a copy of the program in a folder of
// its own, a private %APPDATA%, the local distribution host as DistributionBaseUrl, and the new
// program started by the old one, which watches it until it has proved itself.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/update_journal.h"
#include "net/temp_files.h"
#include "signing_support.h"
#include "sync/signature.h"
#include "sync/manifest_writer.h"
#include "test_support.h"
#include "util/window_base.h"
#include "util/files.h"
#include "util/strings.h"
#include "util/text.h"

using namespace qs;
using namespace qs::test;

namespace {

const wchar_t kOfflineText[] = L"К сожалению, проверить обновления не удалось.";
const wchar_t kNotInstalledText[] =
    L"Не удалось установить обновление программы.\nПрограмма запустится в текущей версии.";
const wchar_t kNotAsDescribedText[] =
    L"Не удалось установить обновление программы: файл на сервере не совпадает с конфигом.\n"
    L"Программа запустится в текущей версии.";
const wchar_t kFolderText[] =
    L"Не удалось установить обновление программы: нет доступа на запись в папку программы.\n"
    L"Программа запустится в текущей версии.";

std::wstring BuiltProgram() { return Env(L"QS_PROGRAM"); }
std::wstring NextProgram() { return ExtractFileDir(BuiltProgram()) + L"\\QuillsyncNext.exe"; }
std::wstring Probe() { return Env(L"QS_HELPERS") + L"\\started_probe.exe"; }
// The program built to trust the tests' publisher key, and a newer build of it.
std::wstring SignedProgram() { return ExtractFileDir(BuiltProgram()) + L"\\QuillsyncSigned.exe"; }
std::wstring SignedNextProgram() { return ExtractFileDir(BuiltProgram()) + L"\\QuillsyncSignedNext.exe"; }
// The signed program built to accept no manifest older than serial 100.
std::wstring FloorProgram() { return ExtractFileDir(BuiltProgram()) + L"\\QuillsyncSignedFloor.exe"; }
std::string Manifest(const std::string& version) { return "[Update]\r\nlastversion=" + version + "\r\n"; }
// A manifest of a newer version, signed with the tests' key, that pins Update.exe to `program`.
std::string SignedManifestFor(const std::string& program, int serial, const std::string& version = "9.9.9.9") {
    const crypto::Digest hash = crypto::Sha256Of(program).value();
    return SignedManifest("[Update]\r\nlastversion=" + version + "\r\nserial=" + std::to_string(serial) +
                              "\r\nexebytes=" + std::to_string(program.size()) +
                              "\r\nexesha256=" + text::HexOf(hash.data(), hash.size()) + "\r\n[modlist]\r\nCount=0\r\n",
                          {TestPublisherKey()});
}
const char kStaleManifest[] = "[Update]\r\nlastversion=7.7.7.7\r\nstale=1\r\n";

// A visible top-level window of the class, of the process (any process but this one for 0).
HWND TopWindowOf(DWORD pid, const wchar_t* cls) {
    struct Search {
        DWORD pid;
        const wchar_t* cls;
        HWND found;
    } search{pid, cls, nullptr};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            wchar_t name[64] = {};
            GetClassNameW(w, name, 64);
            if (std::wstring(name) != s->cls || !IsWindowVisible(w)) return TRUE;
            if (s->pid ? owner != s->pid : owner == GetCurrentProcessId()) return TRUE;
            s->found = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

DWORD ProcessOf(HWND w) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    return pid;
}

std::wstring ImageOf(DWORD pid) {
    HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!p) return {};
    wchar_t path[MAX_PATH * 2] = {};
    DWORD size = MAX_PATH * 2;
    std::wstring image = QueryFullProcessImageNameW(p, 0, path, &size) ? std::wstring(path, size) : std::wstring();
    CloseHandle(p);
    return image;
}

void EndProcess(DWORD pid) {
    HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!p) return;
    TerminateProcess(p, 1);
    WaitForSingleObject(p, 10000);
    CloseHandle(p);
}

// Ends the process the stamp names, when it is still that one (not a later one with its id).
void EndStamped(const ProcessStamp& stamp) {
    if (stamp.Empty()) return;
    HANDLE p = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, stamp.id);
    if (!p) return;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (GetProcessTimes(p, &created, &exited, &kernel, &user) &&
        ((std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime) == stamp.created) {
        TerminateProcess(p, 1);
        WaitForSingleObject(p, 10000);
    }
    CloseHandle(p);
}

std::set<std::wstring> NamesIn(const std::wstring& folder) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = fd.cFileName;
        if (name != L"." && name != L"..") names.insert(name);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return names;
}

std::wstring Joined(const std::set<std::wstring>& names) {
    std::wstring text;
    for (const auto& n : names) text += L"[" + n + L"]";
    return text;
}

// This process's environment with some variables replaced, as a block for CreateProcessW.
std::vector<wchar_t> EnvironmentWith(const std::vector<std::pair<std::wstring, std::wstring>>& vars) {
    std::vector<wchar_t> block;
    wchar_t* all = GetEnvironmentStringsW();
    for (const wchar_t* p = all; *p; p += wcslen(p) + 1) {
        std::wstring entry = p;
        bool replaced = false;
        for (const auto& v : vars)
            if (AsciiEqualNoCase(entry.substr(0, v.first.size() + 1), v.first + L"=")) replaced = true;
        if (!replaced) block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    }
    FreeEnvironmentStringsW(all);
    for (const auto& v : vars) {
        std::wstring entry = v.first + L"=" + v.second;
        block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    }
    block.push_back(L'\0');
    return block;
}


// One start of a copy of the built program in a folder of its own, with a private %APPDATA%.
class ProgramRun {
public:
    explicit ProgramRun(const std::wstring& programName, const std::wstring& source = BuiltProgram())
        : program_(folder_ / programName) {
        CopyFileW(source.c_str(), program_.c_str(), FALSE);
    }
    ~ProgramRun() {
        if (process_) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, 10000);
            CloseHandle(process_);
        }
        // A new program on trial that shows no window.
        if (const auto journal = ReadJournal(DataFolder() + L"\\" + kSwapJournalName)) {
            EndStamped(journal->trial);
            EndStamped(journal->watcher);
        }
        // Whatever main window is still up (the new program's) must not meet the next start.
        for (int i = 0; i < 10; ++i) {
            HWND w = TopWindowOf(0, L"TOrvandel");
            if (!w) break;
            EndProcess(ProcessOf(w));
        }
        if (immutable_) SetImmutable(folder_.Path(), false);
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    const std::wstring& Program() const { return program_; }
    std::wstring Folder() const { return folder_.Path(); }
    std::wstring operator/(const std::wstring& name) const { return folder_ / name; }
    std::wstring DataFolder() const { return appData_.Path() + L"\\Tamberwick\\Quillsync"; }
    DWORD Pid() const { return pid_; }
    bool MakeFolderUnwritable() { return immutable_ = SetImmutable(folder_.Path(), true); }

    void Start(bool offline = false) {
        std::vector<std::pair<std::wstring, std::wstring>> vars;
        if (offline) vars.push_back({L"QS_TEST_FORCE_OFFLINE", L"1"});
        StartFile(program_, vars);
    }
    // Starts a program file of the folder as the player does (the process this run follows from
    // then on), with some more environment variables.
    void StartFile(const std::wstring& file, std::vector<std::pair<std::wstring, std::wstring>> vars = {}) {
        vars.push_back({L"APPDATA", appData_.Path()});
        std::vector<wchar_t> env = EnvironmentWith(vars);
        std::wstring command = L"\"" + file + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessW(file.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                                   env.data(), folder_.Path().c_str(), &si, &pi))
            << GetLastError();
        CloseHandle(pi.hThread);
        if (process_) CloseHandle(process_);
        process_ = pi.hProcess;
        pid_ = pi.dwProcessId;
    }
    bool Running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
    bool WaitForExit(DWORD ms) {
        return PumpUntil([&] { return !Running(); }, ms);
    }
    DWORD ExitCode() const {
        DWORD code = 12345;
        GetExitCodeProcess(process_, &code);
        return code;
    }
    // The program's message box; null when none came up before the program ended or the time ran out.
    HWND WaitForBox(DWORD ms) {
        HWND box = nullptr;
        PumpUntil([&] { return (box = TopWindowOf(pid_, L"#32770")) != nullptr || !Running(); }, ms);
        return box;
    }
    HWND WaitForMainWindow(DWORD ms) {
        HWND main = nullptr;
        PumpUntil([&] { return (main = TopWindowOf(pid_, L"TOrvandel")) != nullptr || !Running(); }, ms);
        return main;
    }
    // What the program shows when it is not where a test expected it.
    std::wstring Describe() {
        if (HWND box = TopWindowOf(pid_, L"#32770")) {
            wchar_t text[1024] = {};
            GetDlgItemTextW(box, 0xFFFF, text, 1024);
            return L"a message box is up: " + std::wstring(text);
        }
        return Running() ? L"still running" : L"ended with " + std::to_wstring(ExitCode());
    }

private:
    TempDir folder_;
    TempDir appData_;
    std::wstring program_;
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    bool immutable_ = false;
};

// The box is the check's warning: caption "Ошибка", the text, one OK button. (Wine's message
// box does not show MB_TOPMOST in its window styles, so that flag cannot be seen from here.)
void ExpectWarningBox(HWND box, const std::wstring& text) {
    EXPECT_EQ(WindowText(box), L"Ошибка");
    wchar_t shown[1024] = {};
    GetDlgItemTextW(box, 0xFFFF, shown, 1024);
    EXPECT_EQ(std::wstring(shown), text);
    int buttons = 0;
    EnumChildWindows(
        box,
        [](HWND w, LPARAM p) -> BOOL {
            wchar_t name[32] = {};
            GetClassNameW(w, name, 32);
            if (AsciiEqualNoCase(name, L"Button") && IsWindowVisible(w)) ++*reinterpret_cast<int*>(p);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&buttons));
    EXPECT_EQ(buttons, 1);
    EXPECT_NE(GetDlgItem(box, IDOK), nullptr);
}

void Answer(HWND box) { PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }

// A start after which the running program must stay as it is and come up normally.
struct KeepRow {
    const char* name;
    std::string manifest;       // served as "/Update"
    std::string update;         // served as "/Update.exe"
    std::string fault;          // of "/Update.exe"
    const wchar_t* box;         // expected warning, nullptr: none
    std::function<bool(ProgramRun&)> prepare = nullptr;  // false: cannot be arranged here
    bool offline = false;
    std::wstring source = BuiltProgram();        // the program that starts
    bool manifestKept = true;                    // false: the manifest was refused and deleted
    std::wstring dataAfter = L"[Update.ini]";    // the data folder's files afterwards
};

void ExpectStartsNormally(const KeepRow& row) {
    SCOPED_TRACE(row.name);
    HostPut(L"dist/Update", row.manifest);
    HostPut(L"dist/Update.exe", row.update, row.fault);
    ProgramRun run(L"Quillsync.exe", row.source);
    const std::string original = ReadFileBytes(run.Program());
    ASSERT_FALSE(original.empty());
    WriteFileBytes(run.DataFolder() + L"\\Update.ini", kStaleManifest);
    std::set<std::wstring> expectedNames = NamesIn(run.Folder());
    if (row.prepare) {
        if (!row.prepare(run)) {
            ADD_FAILURE() << "the program folder could not be prepared";
            return;
        }
        expectedNames = NamesIn(run.Folder());
    }
    run.Start(row.offline);

    if (row.box) {
        HWND box = run.WaitForBox(30000);
        ASSERT_NE(box, nullptr) << run.Describe();
        // The box comes before any window of the program; the taskbar entry already bears the
        // application title.
        EXPECT_EQ(TopWindowOf(run.Pid(), L"TOrvandel"), nullptr);
        HWND entry = TopWindowOf(run.Pid(), L"QuillsyncApplication");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(WindowText(entry), L"Brevalo Update");
        ExpectWarningBox(box, row.box);
        Answer(box);
    }
    ASSERT_NE(run.WaitForMainWindow(30000), nullptr) << run.Describe();
    EXPECT_EQ(TopWindowOf(run.Pid(), L"#32770"), nullptr);

    EXPECT_EQ(Joined(NamesIn(run.Folder())), Joined(expectedNames));
    EXPECT_EQ(ReadFileBytes(run.Program()), original);
    // Nothing that arrived stays behind: the data folder holds the manifest alone.
    EXPECT_EQ(Joined(NamesIn(run.DataFolder())), row.dataAfter);
    if (row.manifestKept) {
        // A program with keys keeps what was signed alone; one without keeps the whole file.
        const bool underKeys = row.source == SignedProgram() || row.source == FloorProgram();
        const std::string kept = underKeys ? std::string(sync::SplitSignatures(row.manifest).content) : row.manifest;
        EXPECT_EQ(ReadFileBytes(run.DataFolder() + L"\\Update.ini"), row.offline ? kStaleManifest : kept);
    }
}

// Each test publishes its own manifest and program; none is left for the next test to find.
class UpdateEndToEnd : public ::testing::Test {
protected:
    void TearDown() override {
        HostRemove(L"dist/Update");
        HostRemove(L"dist/Update.exe");
    }
};

}  // namespace

TEST_F(UpdateEndToEnd, StartsNormallyWhenNothingIsToBeInstalled) {
    const std::string next = ReadFileBytes(NextProgram());
    ASSERT_FALSE(next.empty());
    const KeepRow rows[] = {
        {"the same version", Manifest("1.2.6.2"), next, "", nullptr},
        {"offline: the warning, nothing fetched", Manifest("9.9.9.9"), next, "", kOfflineText, nullptr, true},
    };
    for (const KeepRow& row : rows) ExpectStartsNormally(row);
}

TEST_F(UpdateEndToEnd, UnusableDownloadLeavesTheProgramInPlace) {
    const std::string next = ReadFileBytes(NextProgram());
    ASSERT_FALSE(next.empty());
    const std::string newer = Manifest("9.9.9.9");
    const KeepRow rows[] = {
        {"not on the host", newer, next, "404", kNotInstalledText},
        {"connection closed half-way", newer, next, "short", kNotInstalledText},
        {"connection reset, never past the end", newer, next, "norange reset", kNotInstalledText},
        {"half a program without a length", newer, next.substr(0, next.size() / 2), "nolength", kNotInstalledText},
        {"an HTML page", newer, "<html><body>Not here</body></html>", "", kNotInstalledText},
        {"an empty file", newer, "", "", kNotInstalledText},
        {"a version text that cannot be a file name", Manifest("9.9/9.9"), next, "", kNotInstalledText},
    };
    for (const KeepRow& row : rows) ExpectStartsNormally(row);
}

// A valid program that is not the one whose size and hash the manifest gives is not installed:
// the player is told why, and the program starts in its own version.
TEST_F(UpdateEndToEnd, AProgramOtherThanTheDescribedOneIsNotInstalled) {
    const std::string next = ReadFileBytes(NextProgram());
    ASSERT_FALSE(next.empty());
    std::string other = next;
    other[other.size() / 2] = static_cast<char>(other[other.size() / 2] ^ 0x01);
    const std::string described = "[Update]\r\nlastversion=9.9.9.9\r\nexebytes=" + std::to_string(next.size()) +
                                  "\r\nexesha256=" + WideToUtf8(sync::Sha256Text(crypto::Sha256Of(next).value())) + "\r\n";
    const KeepRow rows[] = {{"another valid program", described, other, "", kNotAsDescribedText}};
    for (const KeepRow& row : rows) ExpectStartsNormally(row);
}

TEST_F(UpdateEndToEnd, UnwritableProgramFolderLeavesTheProgramInPlace) {
    const std::string next = ReadFileBytes(NextProgram());
    ASSERT_FALSE(next.empty());
    const std::string newer = Manifest("9.9.9.9");
    const KeepRow rows[] = {
        {"the new name is taken by a folder", newer, next, "", kNotInstalledText,
         [](ProgramRun& run) {
             return CreateDirectoryW((run / L"Quillsync Brevalo v9.9.9.9.exe").c_str(), nullptr) != FALSE;
         }},
        {"the folder takes no new file", newer, next, "", kFolderText,
         [](ProgramRun& run) { return run.MakeFolderUnwritable(); }},
    };
    for (const KeepRow& row : rows) ExpectStartsNormally(row);
}

TEST_F(UpdateEndToEnd, ReplacesTheProgramAndStartsTheNewOne) {
    struct Row {
        const char* name;
        const wchar_t* programName;
        bool releasePresent;                   // a file of the new name lies in the folder already
        std::wstring source = BuiltProgram();  // the program that starts
        std::wstring served = NextProgram();   // the file published as "/Update.exe"
        bool signedManifest = false;           // the manifest signed with the tests' key, pinning `served`
    };
    const Row rows[] = {
        {"a newer version", L"Quillsync.exe", false},
        {"the new name already taken", L"Quillsync.exe", true},
        {"a name with spaces and a percent sign", L"Quillsync (old) 100%.exe", false},
        {"a program with a publisher key, a signed manifest", L"Quillsync.exe", false, SignedProgram(),
         SignedNextProgram(), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string served = ReadFileBytes(row.served);
        ASSERT_FALSE(served.empty());
        HostPut(L"dist/Update", row.signedManifest ? SignedManifestFor(served, 3) : Manifest("9.9.9.9"));
        HostPut(L"dist/Update.exe", served);
        ProgramRun run(row.programName, row.source);
        const std::wstring release = run / L"Quillsync Brevalo v9.9.9.9.exe";
        const std::wstring journal = run.DataFolder() + L"\\" + kSwapJournalName;
        if (row.releasePresent) WriteFileBytes(release, "an older download");
        run.Start();

        // The new program proves itself; the old one then ends with exit code 0, and its file goes
        // once its process has ended.
        ASSERT_TRUE(run.WaitForExit(60000)) << run.Describe();
        EXPECT_EQ(run.ExitCode(), 0u);
        EXPECT_TRUE(PumpUntil([&] { return !FileExists(run.Program()) && !FileExists(journal); }, 30000))
            << Joined(NamesIn(run.Folder()));
        EXPECT_EQ(ReadFileBytes(release), served);
        HWND main = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (main = TopWindowOf(0, L"TOrvandel")) != nullptr; }, 30000));
        EXPECT_TRUE(AsciiEqualNoCase(ImageOf(ProcessOf(main)), release)) << ImageOf(ProcessOf(main));
        EndProcess(ProcessOf(main));
        EXPECT_EQ(Joined(NamesIn(run.Folder())), L"[" + ExtractFileName(release) + L"]");
        const std::wstring data = row.signedManifest ? L"[AcceptedSerial.ini][Update.ini]" : L"[Update.ini]";
        EXPECT_EQ(Joined(NamesIn(run.DataFolder())), data);

        // A later start of the new program finds itself up to date.
        ClearHostLog();
        run.StartFile(release);
        ASSERT_NE(run.WaitForMainWindow(30000), nullptr) << run.Describe();
        EXPECT_EQ(TopWindowOf(run.Pid(), L"#32770"), nullptr);
        EXPECT_TRUE(HostRequests("/Update.exe").empty());
        EXPECT_EQ(Joined(NamesIn(run.Folder())), L"[" + ExtractFileName(release) + L"]");
        EXPECT_EQ(Joined(NamesIn(run.DataFolder())), data);
    }
}

// A host that takes the connection and never answers, or trickles the manifest (it would take
// hours), holds the start-up check only until its time is up: the start then goes on as one
// without connection, with its warning, and the program starts as it is.
TEST_F(UpdateEndToEnd, AHostThatHoldsTheManifestDelaysTheStartOnlyForAWhile) {
    for (const char* fault : {"stallhead", "trickle 15000"}) {
        SCOPED_TRACE(fault);
        HostPut(L"dist/Update", Manifest("9.9.9.9"), fault);
        ProgramRun run(L"Quillsync.exe");
        const std::string original = ReadFileBytes(run.Program());
        run.Start();
        // The manifest is abandoned after 20 s; a box much later than that is a hang.
        HWND box = run.WaitForBox(60000);
        ASSERT_NE(box, nullptr) << run.Describe();
        EXPECT_EQ(TopWindowOf(run.Pid(), L"TOrvandel"), nullptr);
        ExpectWarningBox(box, kOfflineText);
        Answer(box);
        HWND main = run.WaitForMainWindow(30000);
        ASSERT_NE(main, nullptr) << run.Describe();
        EXPECT_EQ(ReadFileBytes(run.Program()), original);
        EXPECT_FALSE(FileExists(run.DataFolder() + L"\\Update.ini")) << "no manifest arrived";
        // Closed while the abandoned transfer may still be held: it ends, and leaves nothing.
        PostMessageW(main, WM_CLOSE, 0, 0);
        EXPECT_TRUE(run.WaitForExit(30000));
        for (const auto& name : NamesIn(run.DataFolder())) EXPECT_FALSE(net::IsTransferTempName(name)) << WideToUtf8(name);
    }
    HostPut(L"dist/Update", Manifest("1.2.6.2"));
}

// A program built with a publisher key installs only what that key signed: a host that swaps
// Update.exe for another valid program, or serves a manifest that the key did not sign or an
// older one than the program accepted, gets nothing installed, and the program starts as it is.
TEST_F(UpdateEndToEnd, UnderKeysNothingUnsignedIsInstalled) {
    const std::string signedNext = ReadFileBytes(SignedNextProgram()), other = ReadFileBytes(NextProgram());
    ASSERT_FALSE(signedNext.empty());
    ASSERT_FALSE(other.empty());
    std::string tampered = SignedManifestFor(signedNext, 3);
    tampered.replace(tampered.find("exebytes=") + 9, 1, "7");  // one digit of the pinned size
    const auto storedSerial = [](ProgramRun& run) {
        WriteFileBytes(run.DataFolder() + L"\\AcceptedSerial.ini", "[Update]\r\nserial=4\r\n");
        return true;
    };
    const std::wstring kept = L"[AcceptedSerial.ini][Update.ini]";
    const KeepRow rows[] = {
        {"another valid program as Update.exe", SignedManifestFor(signedNext, 3), other, "", kNotAsDescribedText, nullptr,
         false, SignedProgram(), true, kept},
        {"a signed manifest that does not pin Update.exe",
         SignedManifest("[Update]\r\nlastversion=9.9.9.9\r\nserial=3\r\n[modlist]\r\nCount=0\r\n", {TestPublisherKey()}),
         signedNext, "", kNotAsDescribedText, nullptr, false, SignedProgram(), true, kept},
        {"an unsigned manifest of a newer version", Manifest("9.9.9.9"), signedNext, "", nullptr, nullptr, false,
         SignedProgram(), false, L""},
        {"a signed manifest with one byte changed", tampered, signedNext, "", nullptr, nullptr, false, SignedProgram(),
         false, L""},
        {"an older signed manifest replayed", SignedManifestFor(signedNext, 3), signedNext, "", nullptr, storedSerial,
         false, SignedProgram(), false, L"[AcceptedSerial.ini]"},
        {"a signed manifest older than the program's oldest, on a fresh data folder", SignedManifestFor(signedNext, 3),
         signedNext, "", nullptr, nullptr, false, FloorProgram(), false, L""},
    };
    for (const KeepRow& row : rows) ExpectStartsNormally(row);
}

namespace {

std::wstring Helper(const wchar_t* name) { return Env(L"QS_HELPERS") + L"\\" + name; }
// The program whose swap takes its waits from the environment (QS_TEST_SWAP_*).
std::wstring SwapTestProgram() { return ExtractFileDir(BuiltProgram()) + L"\\QuillsyncSwapTest.exe"; }
using Vars = std::vector<std::pair<std::wstring, std::wstring>>;

std::wstring RolledBackText(const std::wstring& version) {
    return L"Не удалось запустить новую версию программы (" + version +
           L").\nПрограмма запустится в текущей версии 1.2.6.2.";
}
std::wstring HeldLine(const std::wstring& version, const std::wstring& reason) {
    return L"Обновление до версии " + version + L" отложено: " + reason + L".";
}

// The text of the status log of a main window of another process.
std::wstring LogTextOf(HWND main) {
    HWND view = nullptr;
    EnumChildWindows(
        main,
        [](HWND w, LPARAM p) -> BOOL {
            wchar_t name[32] = {};
            GetClassNameW(w, name, 32);
            if (std::wstring(name) != L"QsLogView") return TRUE;
            *reinterpret_cast<HWND*>(p) = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&view));
    if (!view) return {};
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(view, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(view, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000,
                             &copied))
        return {};
    text.resize(copied);
    return text;
}

bool LogShows(HWND main, const std::wstring& line) {
    return PumpUntil([&] { return LogTextOf(main).find(line) != std::wstring::npos; }, 10000);
}

std::optional<SwapJournal> JournalOf(const ProgramRun& run) {
    return ReadJournal(run.DataFolder() + L"\\" + kSwapJournalName);
}

// The program files (.exe) in the folder.
std::wstring ProgramsIn(const std::wstring& folder) {
    std::set<std::wstring> programs;
    for (const auto& name : NamesIn(folder))
        if (name.size() > 4 && AsciiEqualNoCase(name.substr(name.size() - 4), L".exe")) programs.insert(name);
    return Joined(programs);
}

}  // namespace

// A new program that fails (ends at once, never shows a window, is another version or another
// program): the old program comes back by itself, says so, and the version is held back at later
// starts until the manifest names another one.
TEST_F(UpdateEndToEnd, ANewProgramThatFailsLeavesTheOldOneAndIsHeldBack) {
    struct Row {
        const char* name;
        std::wstring version;
        std::wstring served;
        std::wstring reason;
        const wchar_t* programName = L"Quillsync.exe";
        std::wstring source = BuiltProgram();
        Vars vars = {};
        bool probe = false;         // the stand-in records where it was started
        bool thirdVersion = false;  // then a manifest naming a third version installs that one
    };
    const std::wstring exitedZero = L"новая версия завершилась при запуске (код 0)";
    const Row rows[] = {
        {"ends at once with an error", L"9.9.9.8", Helper(L"exits_at_once.exe"),
         L"новая версия завершилась при запуске (код 3)", L"Quillsync.exe", BuiltProgram(), {}, false, true},
        {"never shows a window", L"9.9.9.8", Helper(L"never_shows_window.exe"), L"новая версия не запустилась за 5 с",
         L"Quillsync.exe", SwapTestProgram(), {{L"QS_TEST_SWAP_TRIAL_MS", L"5000"}}},
        {"another version than the manifest names", L"9.9.9.8", NextProgram(), exitedZero},
        // Only equality stops the update: an older version and an empty one are tried too.
        {"not this program, an older version, a name with spaces and a percent sign", L"1.2.6.1", Probe(), exitedZero,
         L"Quillsync (old) 100%.exe", BuiltProgram(), {}, true},
        {"not this program, an empty version", L"", Probe(), exitedZero, L"Quillsync.exe", BuiltProgram(), {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HostPut(L"dist/Update", Manifest(WideToUtf8(row.version)));
        HostPut(L"dist/Update.exe", ReadFileBytes(row.served));
        ProgramRun run(row.programName, row.source);
        const std::string original = ReadFileBytes(run.Program());
        const std::wstring release = run / (L"Quillsync Brevalo v" + row.version + L".exe");
        run.StartFile(run.Program(), row.vars);

        HWND box = run.WaitForBox(90000);
        ASSERT_NE(box, nullptr) << run.Describe();
        EXPECT_EQ(TopWindowOf(run.Pid(), L"TOrvandel"), nullptr);
        ExpectWarningBox(box, RolledBackText(row.version));
        Answer(box);
        HWND main = run.WaitForMainWindow(30000);
        ASSERT_NE(main, nullptr) << run.Describe();
        std::set<std::wstring> expected = {row.programName};
        if (row.probe) {
            // It was started from the program's folder under its new name.
            const std::wstring marker = release + L".started";
            ASSERT_TRUE(FileExists(marker));
            const std::wstring lines = Utf8ToWide(ReadFileBytes(marker));
            EXPECT_EQ(lines.substr(0, lines.find(L'\n')), release);
            EXPECT_NE(lines.find(L"\n" + run.Folder() + L"\n"), std::wstring::npos) << lines;
            expected.insert(ExtractFileName(marker));
        }
        EXPECT_EQ(Joined(NamesIn(run.Folder())), Joined(expected));
        EXPECT_EQ(ReadFileBytes(run.Program()), original);
        EXPECT_EQ(Joined(NamesIn(run.DataFolder())), L"[Update.ini][UpdateHold.ini]");
        EXPECT_TRUE(LogShows(main, HeldLine(row.version, row.reason))) << WideToUtf8(LogTextOf(main));

        // A later start leaves that version alone and says why.
        EndProcess(run.Pid());
        ClearHostLog();
        run.Start();
        main = run.WaitForMainWindow(30000);
        ASSERT_NE(main, nullptr) << run.Describe();
        EXPECT_EQ(TopWindowOf(run.Pid(), L"#32770"), nullptr);
        EXPECT_TRUE(HostRequests("/Update.exe").empty());
        EXPECT_TRUE(LogShows(main, HeldLine(row.version, row.reason))) << WideToUtf8(LogTextOf(main));
        EXPECT_EQ(Joined(NamesIn(run.Folder())), Joined(expected));
        if (!row.thirdVersion) continue;

        // A manifest naming a third version installs that one.
        EndProcess(run.Pid());
        HostPut(L"dist/Update", Manifest("9.9.9.9"));
        HostPut(L"dist/Update.exe", ReadFileBytes(NextProgram()));
        run.Start();
        ASSERT_TRUE(run.WaitForExit(60000)) << run.Describe();
        EXPECT_EQ(run.ExitCode(), 0u);
        const std::wstring third = run / L"Quillsync Brevalo v9.9.9.9.exe";
        EXPECT_TRUE(PumpUntil([&] { return !FileExists(run.Program()) && !JournalOf(run); }, 30000))
            << Joined(NamesIn(run.Folder()));
        HWND next = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (next = TopWindowOf(0, L"TOrvandel")) != nullptr; }, 30000));
        EXPECT_TRUE(AsciiEqualNoCase(ImageOf(ProcessOf(next)), third)) << ImageOf(ProcessOf(next));
        EXPECT_EQ(ProgramsIn(run.Folder()), L"[" + ExtractFileName(third) + L"]");
        EXPECT_EQ(Joined(NamesIn(run.DataFolder())), L"[Update.ini]");
    }
}

// A scanner that holds the new file without sharing while it is to be renamed: for a few seconds
// the rename is tried again and succeeds late; for longer than that the old program stays, and
// the new file goes at the next start.
TEST_F(UpdateEndToEnd, AScannerHoldingTheNewFileDelaysTheSwapOrKeepsTheOldProgram) {
    struct Row {
        const char* name;
        DWORD holdMs;  // 0: until the old program says it could not install
    };
    const Row rows[] = {{"held for a few seconds", 3000}, {"held longer than the retries", 0}};
    const Vars vars = {{L"QS_TEST_SWAP_PAUSE_AFTER", L"place"}, {L"QS_TEST_SWAP_PAUSE_MS", L"1500"},
                       {L"QS_TEST_SWAP_BUSY_MS", L"6000"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string next = ReadFileBytes(NextProgram());
        HostPut(L"dist/Update", Manifest("9.9.9.9"));
        HostPut(L"dist/Update.exe", next);
        ProgramRun run(L"Quillsync.exe", SwapTestProgram());
        const std::string original = ReadFileBytes(run.Program());
        const std::wstring release = run / L"Quillsync Brevalo v9.9.9.9.exe";
        run.StartFile(run.Program(), vars);
        std::optional<SwapJournal> journal;
        ASSERT_TRUE(PumpUntil(
            [&] {
                journal = JournalOf(run);
                return journal && journal->step == SwapStep::Place && FileExists(run / journal->updateName);
            },
            60000))
            << run.Describe();
        HANDLE scanner = CreateFileW((run / journal->updateName).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(scanner, INVALID_HANDLE_VALUE) << GetLastError();
        if (row.holdMs) {
            PumpFor(row.holdMs);
            CloseHandle(scanner);
            ASSERT_TRUE(run.WaitForExit(60000)) << run.Describe();
            EXPECT_EQ(run.ExitCode(), 0u);
            EXPECT_TRUE(PumpUntil([&] { return !FileExists(run.Program()) && !JournalOf(run); }, 30000))
                << Joined(NamesIn(run.Folder()));
            EXPECT_EQ(ReadFileBytes(release), next);
            HWND main = nullptr;
            ASSERT_TRUE(PumpUntil([&] { return (main = TopWindowOf(0, L"TOrvandel")) != nullptr; }, 30000));
            EXPECT_TRUE(AsciiEqualNoCase(ImageOf(ProcessOf(main)), release)) << ImageOf(ProcessOf(main));
            EXPECT_EQ(Joined(NamesIn(run.Folder())), L"[" + ExtractFileName(release) + L"]");
            continue;
        }
        HWND box = run.WaitForBox(60000);
        CloseHandle(scanner);
        ASSERT_NE(box, nullptr) << run.Describe();
        ExpectWarningBox(box, kNotInstalledText);
        Answer(box);
        ASSERT_NE(run.WaitForMainWindow(30000), nullptr) << run.Describe();
        EXPECT_FALSE(FileExists(release));
        EXPECT_EQ(ReadFileBytes(run.Program()), original);

        // The next start removes what the swap left; with nothing newer published it stays as it is.
        EndProcess(run.Pid());
        HostPut(L"dist/Update", Manifest("1.2.6.2"));
        run.Start();
        ASSERT_NE(run.WaitForMainWindow(30000), nullptr) << run.Describe();
        EXPECT_EQ(Joined(NamesIn(run.Folder())), L"[Quillsync.exe]");
        EXPECT_FALSE(JournalOf(run).has_value());
        EXPECT_EQ(ReadFileBytes(run.Program()), original);
    }
}

// The processes ended at each step of the swap (as a power cut would): the next start of the
// program file that is there finishes or undoes the swap and ends with one complete, named
// program that shows its window.
TEST_F(UpdateEndToEnd, ASwapInterruptedAtAnyStepEndsWithOneWorkingProgram) {
    struct Row {
        const char* name;
        const wchar_t* pauseAfter;  // the swap stops after this step; nullptr: ended when proved
        std::wstring served;
        bool endTrial;       // the new program's process is ended too
        bool newStays;       // the new program is what remains (else the old one)
        const wchar_t* heldFor = nullptr;  // the start that repairs says the new version failed, and why
    };
    const Row rows[] = {
        {"after the new file was placed", L"place", NextProgram(), false, false},
        {"after it was renamed", L"name", NextProgram(), false, false},
        {"on trial, both programs ended", L"trial", NextProgram(), true, false, L"запуск новой версии был прерван"},
        {"on trial, the watcher ended", L"trial", NextProgram(), false, true},
        {"after the verdict that it failed", L"failed", Helper(L"exits_at_once.exe"), false, false,
         L"новая версия завершилась при запуске (код 3)"},
        {"after the proof", nullptr, NextProgram(), true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HostPut(L"dist/Update", Manifest("9.9.9.9"));
        HostPut(L"dist/Update.exe", ReadFileBytes(row.served));
        ProgramRun run(L"Quillsync.exe", SwapTestProgram());
        const std::wstring release = run / L"Quillsync Brevalo v9.9.9.9.exe";
        Vars vars;
        if (row.pauseAfter) vars = {{L"QS_TEST_SWAP_PAUSE_AFTER", row.pauseAfter}, {L"QS_TEST_SWAP_PAUSE_MS", L"60000"}};
        run.StartFile(run.Program(), vars);

        // The step is recorded and taken.
        std::optional<SwapJournal> journal;
        const auto reached = [&] {
            journal = JournalOf(run);
            // (The proof and its finish may both pass between two looks: nothing is left to end.)
            if (!row.pauseAfter && !journal && FileExists(release) && !FileExists(run.Program())) return true;
            if (!journal) return false;
            const std::wstring pause = row.pauseAfter ? row.pauseAfter : L"";
            if (pause == L"place") return journal->step == SwapStep::Place && FileExists(run / journal->updateName);
            if (pause == L"name") return journal->step == SwapStep::Name && FileExists(release);
            // (The watcher hides its taskbar entry once the new program runs.)
            if (pause == L"trial")
                return journal->step == SwapStep::Trial && !journal->trial.Empty() &&
                       !TopWindowOf(run.Pid(), L"QuillsyncApplication");
            if (pause == L"failed") return journal->step == SwapStep::Failed;
            return journal->step == SwapStep::Proved;
        };
        ASSERT_TRUE(PumpUntil(reached, 60000)) << run.Describe();
        if (journal) {
            EndStamped(journal->watcher);
            if (row.endTrial) EndStamped(journal->trial);
        }
        if (row.newStays && !row.endTrial) {
            // Left alone, the new program proves itself and removes the old file.
            EXPECT_TRUE(PumpUntil([&] { return !FileExists(run.Program()) && !JournalOf(run); }, 30000))
                << Joined(NamesIn(run.Folder()));
        }

        // The player starts what is there. Nothing newer than what remains is published, or the
        // version that failed.
        HostPut(L"dist/Update", Manifest(row.newStays || row.heldFor ? "9.9.9.9" : "1.2.6.2"));
        ClearHostLog();
        run.StartFile(FileExists(run.Program()) ? run.Program() : release);
        if (row.heldFor) {
            HWND box = run.WaitForBox(60000);
            ASSERT_NE(box, nullptr) << run.Describe();
            ExpectWarningBox(box, RolledBackText(L"9.9.9.9"));
            Answer(box);
        }
        HWND main = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (main = TopWindowOf(0, L"TOrvandel")) != nullptr; }, 60000)) << run.Describe();
        const std::wstring remains = row.newStays ? release : run.Program();
        EXPECT_TRUE(AsciiEqualNoCase(ImageOf(ProcessOf(main)), remains)) << ImageOf(ProcessOf(main));
        EXPECT_TRUE(PumpUntil([&] { return ProgramsIn(run.Folder()) == L"[" + ExtractFileName(remains) + L"]"; }, 30000))
            << Joined(NamesIn(run.Folder()));
        EXPECT_FALSE(JournalOf(run).has_value());
        EXPECT_EQ(FileExists(run.DataFolder() + L"\\" + kHeldUpdateName), row.heldFor != nullptr);
        if (row.heldFor) {
            EXPECT_TRUE(LogShows(main, HeldLine(L"9.9.9.9", row.heldFor))) << WideToUtf8(LogTextOf(main));
            EXPECT_TRUE(HostRequests("/Update.exe").empty());
        }
        EndProcess(ProcessOf(main));
    }
}

// Another program put in the new file's place after it was verified is not started: the old
// program stays and the foreign file goes.
TEST_F(UpdateEndToEnd, AProgramSwappedInAfterTheCheckIsNotStarted) {
    HostPut(L"dist/Update", Manifest("9.9.9.9"));
    HostPut(L"dist/Update.exe", ReadFileBytes(NextProgram()));
    ProgramRun run(L"Quillsync.exe", SwapTestProgram());
    const std::string original = ReadFileBytes(run.Program());
    const std::wstring release = run / L"Quillsync Brevalo v9.9.9.9.exe";
    run.StartFile(run.Program(), {{L"QS_TEST_SWAP_PAUSE_AFTER", L"name"}, {L"QS_TEST_SWAP_PAUSE_MS", L"1500"}});
    ASSERT_TRUE(PumpUntil(
        [&] {
            const auto journal = JournalOf(run);
            return journal && journal->step == SwapStep::Name && FileExists(release);
        },
        60000))
        << run.Describe();
    // As a program running as the player could: the verified file is replaced by another program.
    ASSERT_TRUE(CopyFileW(Probe().c_str(), release.c_str(), FALSE)) << GetLastError();

    HWND box = run.WaitForBox(60000);
    ASSERT_NE(box, nullptr) << run.Describe();
    ExpectWarningBox(box, RolledBackText(L"9.9.9.9"));
    Answer(box);
    HWND main = run.WaitForMainWindow(30000);
    ASSERT_NE(main, nullptr) << run.Describe();
    EXPECT_FALSE(FileExists(release + L".started"));
    EXPECT_EQ(Joined(NamesIn(run.Folder())), L"[Quillsync.exe]");
    EXPECT_EQ(ReadFileBytes(run.Program()), original);
    EXPECT_TRUE(LogShows(main, HeldLine(L"9.9.9.9", L"новая версия не запускается"))) << WideToUtf8(LogTextOf(main));
}

// The program built with the tests' key, with its own host down at the start (no manifest there):
// the manifest comes from the mirror that the last accepted manifest named, is judged by its
// signature and serial as the host's would be, and the new program comes from that mirror too.
// An older signed manifest on the mirror installs nothing.
TEST_F(UpdateEndToEnd, UnderKeysTheUpdateComesFromAMirrorWhenTheOwnHostIsDown) {
    const std::string signedNext = ReadFileBytes(SignedNextProgram());
    ASSERT_FALSE(signedNext.empty());
    HostPut(L"dist/Update", "", "404");
    HostRemove(L"dist/Update.exe");
    HostPut(L"mirror-e2e/Update.exe", signedNext);
    for (const int serial : {3, 5}) {
        const bool behind = serial < 4;
        SCOPED_TRACE(behind ? "the mirror is behind" : "the mirror is current");
        HostPut(L"mirror-e2e/Update", SignedManifestFor(signedNext, serial));
        ProgramRun run(L"Quillsync.exe", SignedProgram());
        WriteFileBytes(run.DataFolder() + L"\\AcceptedSerial.ini", "[Update]\r\nserial=4\r\n");
        WriteFileBytes(run.DataFolder() + L"\\KnownMirrors.ini",
                       "[mirrors]\r\nCount=1\r\nurl1=" + WideToUtf8(HostUrl()) + "/mirror-e2e\r\n");
        const std::wstring release = run / L"Quillsync Brevalo v9.9.9.9.exe";
        run.Start();
        if (behind) {
            // Nothing installed: the program starts as it is.
            HWND main = run.WaitForMainWindow(60000);
            ASSERT_TRUE(main) << run.Describe();
            EXPECT_FALSE(FileExists(release));
            EXPECT_TRUE(FileExists(run.Program()));
            continue;
        }
        ASSERT_TRUE(run.WaitForExit(60000)) << run.Describe();
        EXPECT_TRUE(PumpUntil([&] { return !FileExists(run.Program()) && FileExists(release); }, 30000))
            << Joined(NamesIn(run.Folder()));
        EXPECT_EQ(ReadFileBytes(release), signedNext);
        HWND main = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (main = TopWindowOf(0, L"TOrvandel")) != nullptr; }, 30000));
        EXPECT_TRUE(AsciiEqualNoCase(ImageOf(ProcessOf(main)), release)) << ImageOf(ProcessOf(main));
        EndProcess(ProcessOf(main));
        EXPECT_NE(ReadFileBytes(run.DataFolder() + L"\\AcceptedSerial.ini").find("serial=5"), std::string::npos)
            << "the mirror's serial is remembered as the host's would be";
    }
    HostRemove(L"mirror-e2e/Update");
    HostRemove(L"mirror-e2e/Update.exe");
    HostPut(L"dist/Update", "[modlist]\r\nCount=0\r\n");
}
