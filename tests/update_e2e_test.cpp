// The start-up self-update of the built program, end to end: a copy of the program in a folder of
// its own, a private %APPDATA%, the local distribution host as DistributionBaseUrl, and the real
// batch interpreter running delete.bat.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/temp_files.h"
#include "signing_support.h"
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
std::string Manifest(const std::string& version) { return "[Update]\r\nlastversion=" + version + "\r\n"; }
// A manifest of a newer version, signed with the tests' key, that pins Update.exe to `program`.
std::string SignedManifestFor(const std::string& program, int serial, const std::string& version = "9.9.9.9") {
    const crypto::Digest hash = crypto::Sha256Of(program);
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
        std::vector<std::pair<std::wstring, std::wstring>> vars = {{L"APPDATA", appData_.Path()}};
        if (offline) vars.push_back({L"QS_TEST_FORCE_OFFLINE", L"1"});
        std::vector<wchar_t> env = EnvironmentWith(vars);
        std::wstring command = L"\"" + program_ + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessW(program_.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                                   env.data(), folder_.Path().c_str(), &si, &pi))
            << GetLastError();
        CloseHandle(pi.hThread);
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
        EXPECT_EQ(ReadFileBytes(run.DataFolder() + L"\\Update.ini"), row.offline ? kStaleManifest : row.manifest);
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
                                  "\r\nexesha256=" + WideToUtf8(sync::Sha256Text(crypto::Sha256Of(next))) + "\r\n";
    const KeepRow rows[] = {{"another valid program", described, other, "", kNotAsDescribedText}};
    for (const KeepRow& row : rows) ExpectStartsNormally(row);
}

TEST_F(UpdateEndToEnd, UnwritableProgramFolderLeavesTheProgramInPlace) {
    const std::string next = ReadFileBytes(NextProgram());
    ASSERT_FALSE(next.empty());
    const std::string newer = Manifest("9.9.9.9");
    const KeepRow rows[] = {
        {"the script's name is taken by a folder", newer, next, "", kFolderText,
         [](ProgramRun& run) { return CreateDirectoryW((run / L"delete.bat").c_str(), nullptr) != FALSE; }},
        {"the folder takes no new file", newer, next, "", kFolderText,
         [](ProgramRun& run) { return run.MakeFolderUnwritable(); }},
    };
    for (const KeepRow& row : rows) ExpectStartsNormally(row);
}

TEST_F(UpdateEndToEnd, ReplacesTheProgramAndStartsTheNewOne) {
    struct Row {
        const char* name;
        const wchar_t* programName;
        const char* version;
        std::wstring served;   // the file published as "/Update.exe"
        bool releasePresent;   // a file of the new name lies in the folder already
        std::wstring source = BuiltProgram();  // the program that starts
        bool signedManifest = false;           // the manifest signed with the tests' key, pinning `served`
    };
    const Row rows[] = {
        {"a newer version", L"Quillsync.exe", "9.9.9.9", NextProgram(), false},
        {"the new name already taken", L"Quillsync.exe", "9.9.9.9", NextProgram(), true},
        // Only equality stops the replacement. The stand-in program records its start and ends,
        // where a real program would replace itself again on every start. (A Cyrillic program
        // name cannot be tried here: Wine's batch interpreter reads a script in the OEM code page
        // whatever chcp says, where Windows reads it in the code page that chcp set.)
        {"an older version, a name with spaces and a percent sign", L"Quillsync (old) 100%.exe", "1.2.6.1", Probe(),
         false},
        {"an empty version", L"Quillsync.exe", "", Probe(), false},
        {"a program with a publisher key, a signed manifest", L"Quillsync.exe", "9.9.9.9", SignedNextProgram(), false,
         SignedProgram(), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string served = ReadFileBytes(row.served);
        ASSERT_FALSE(served.empty());
        HostPut(L"dist/Update", row.signedManifest ? SignedManifestFor(served, 3, row.version) : Manifest(row.version));
        HostPut(L"dist/Update.exe", served);
        ProgramRun run(row.programName, row.source);
        const std::wstring release = run / (L"Quillsync Brevalo v" + Utf8ToWide(row.version) + L".exe");
        const std::wstring script = run / L"delete.bat";
        if (row.releasePresent) WriteFileBytes(release, "an older download");
        run.Start();

        // The old program hands over to the script and ends with exit code 0.
        ASSERT_TRUE(run.WaitForExit(60000)) << run.Describe();
        EXPECT_EQ(run.ExitCode(), 0u);
        EXPECT_TRUE(PumpUntil([&] { return !FileExists(run.Program()) && FileExists(release) && !FileExists(script); },
                              30000))
            << Joined(NamesIn(run.Folder()));
        EXPECT_EQ(ReadFileBytes(release), served);

        std::set<std::wstring> expected = {ExtractFileName(release)};
        if (row.served == NextProgram() || row.served == SignedNextProgram()) {
            HWND main = nullptr;
            ASSERT_TRUE(PumpUntil([&] { return (main = TopWindowOf(0, L"TOrvandel")) != nullptr; }, 30000));
            EXPECT_TRUE(AsciiEqualNoCase(ImageOf(ProcessOf(main)), release)) << ImageOf(ProcessOf(main));
            EndProcess(ProcessOf(main));
        } else {
            const std::wstring marker = release + L".started";
            ASSERT_TRUE(PumpUntil([&] { return FileExists(marker); }, 30000));
            // Started from its folder under its new name.
            const std::wstring lines = Utf8ToWide(ReadFileBytes(marker));
            EXPECT_EQ(lines.substr(0, lines.find(L'\n')), release);
            EXPECT_NE(lines.find(L"\n" + run.Folder() + L"\n"), std::wstring::npos) << lines;
            expected.insert(ExtractFileName(marker));
        }
        EXPECT_EQ(Joined(NamesIn(run.Folder())), Joined(expected));
        EXPECT_EQ(Joined(NamesIn(run.DataFolder())), row.signedManifest ? L"[AcceptedSerial.ini][Update.ini]" : L"[Update.ini]");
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
    };
    for (const KeepRow& row : rows) ExpectStartsNormally(row);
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
