#include "net/temp_files.h"

#include <cstring>
#include <cwctype>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "net/file_stamp_of.h"
#include "util/strings.h"

namespace qs::net {

namespace {

// The temporaries of this process's running downloads, by path folded to lower case, with the
// handle that holds each (valid while it is listed: an owner leaves the list before closing it).
struct LiveTemp {
    HANDLE file;
    bool removed = false;  // marked for deletion because the program is ending
};
std::mutex g_liveLock;
std::map<std::wstring, LiveTemp>& LiveTemps() {
    static std::map<std::wstring, LiveTemp> live;
    return live;
}

bool MarkForDeletion(HANDLE file) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof(disposition)) != FALSE;
}

// Renames the open file to target through its own handle: no other process can put another file
// in its place between the last write and the rename.
bool RenameByHandle(HANDLE file, const std::wstring& target, bool replace) {
    const size_t nameBytes = target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->FileName, target.data(), nameBytes);
    return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != FALSE;
}

bool IsHex(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }
bool IsDigits(std::wstring_view s) {
    if (s.empty()) return false;
    for (wchar_t c : s)
        if (c < L'0' || c > L'9') return false;
    return true;
}

}  // namespace

bool IsTransferTempName(std::wstring_view name) {
    if (name.size() == 13 && AsciiEqualNoCase(name.substr(0, 3), L"~qs") && AsciiEqualNoCase(name.substr(8), L".part")) {
        for (size_t i = 3; i < 8; ++i)
            if (!IsHex(name[i])) return false;
        return true;
    }
    // <target>.<process>-<thread>-<n>.download
    constexpr std::wstring_view kOld = L".download";
    if (name.size() <= kOld.size() || !AsciiEqualNoCase(name.substr(name.size() - kOld.size()), kOld)) return false;
    std::wstring_view stem = name.substr(0, name.size() - kOld.size());
    const size_t dot = stem.rfind(L'.');
    if (dot == std::wstring_view::npos || dot == 0) return false;
    std::wstring_view ids = stem.substr(dot + 1);
    const size_t a = ids.find(L'-'), b = ids.rfind(L'-');
    if (a == std::wstring_view::npos || a == b) return false;
    return IsDigits(ids.substr(0, a)) && IsDigits(ids.substr(a + 1, b - a - 1)) && IsDigits(ids.substr(b + 1));
}

TempFile::TempFile(const std::wstring& folder) {
    static std::mt19937 random{std::random_device{}() ^ GetCurrentProcessId()};
    static std::mutex randomLock;
    const std::wstring base = folder.empty() || folder.back() == L'\\' ? folder : folder + L"\\";
    for (int tries = 0; tries < 64; ++tries) {
        unsigned n;
        {
            std::lock_guard<std::mutex> lock(randomLock);
            n = random() & 0xFFFFF;
        }
        wchar_t name[16];
        swprintf(name, 16, L"~qs%05X.part", n);
        std::wstring path = base + name;
        {
            std::lock_guard<std::mutex> lock(g_liveLock);
            if (LiveTemps().count(AsciiLowerCase(path))) continue;
            // Shared for reading only. Delete access is this handle's own: the rename into place
            // and the removal of an unfinished file go through it.
            file_.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (file_) {
                LiveTemps().emplace(AsciiLowerCase(path), LiveTemp{file_.get()});
                path_ = std::move(path);
                return;
            }
        }
        openError_ = GetLastError();
        if (openError_ != ERROR_FILE_EXISTS && openError_ != ERROR_ALREADY_EXISTS) return;
    }
}

TempFile::~TempFile() {
    if (path_.empty()) return;
    bool marked = committed_;
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        LiveTemps().erase(AsciiLowerCase(path_));
        if (file_ && !committed_) marked = MarkForDeletion(file_.get());
    }
    file_.reset();
    if (!marked) DeleteFileW(path_.c_str());
}

bool TempFile::Truncate() {
    LARGE_INTEGER zero{};
    return file_ && SetFilePointerEx(file_.get(), zero, nullptr, FILE_BEGIN) && SetEndOfFile(file_.get());
}

DWORD TempFile::Commit(const std::wstring& target, bool replace) {
    if (!file_) return ERROR_INVALID_HANDLE;
    // Flushed first, so that a finished file survives a power cut under its own name.
    if (!FlushFileBuffers(file_.get())) return GetLastError();
    {
        // Under the lock, so that the program's end either comes first (and nothing is put in
        // place) or finds the file no longer a temporary.
        std::lock_guard<std::mutex> lock(g_liveLock);
        const auto live = LiveTemps().find(AsciiLowerCase(path_));
        if (live != LiveTemps().end() && live->second.removed) return ERROR_OPERATION_ABORTED;
        if (!RenameByHandle(file_.get(), target, replace)) return GetLastError();
        committed_ = true;
        LiveTemps().erase(AsciiLowerCase(path_));
    }
    FlushFileBuffers(file_.get());  // the new name, written through like the bytes
    stored_ = StampOfOpenFile(file_.get());
    file_.reset();
    return 0;
}

void RemoveLiveTempFiles() {
    std::lock_guard<std::mutex> lock(g_liveLock);
    for (auto& [path, live] : LiveTemps()) {
        MarkForDeletion(live.file);
        live.removed = true;
    }
}

int RemoveStaleTempFiles(const std::wstring& folder) {
    const std::wstring base = folder.empty() || folder.back() == L'\\' ? folder : folder + L"\\";
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((base + L"*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int removed = 0;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (!IsTransferTempName(fd.cFileName)) continue;
        const std::wstring path = base + fd.cFileName;
        {
            std::lock_guard<std::mutex> lock(g_liveLock);
            if (LiveTemps().count(AsciiLowerCase(path))) continue;
        }
        if (DeleteFileW(path.c_str())) ++removed;
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return removed;
}

}  // namespace qs::net
