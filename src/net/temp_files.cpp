#include "net/temp_files.h"

#include <cwctype>
#include <mutex>
#include <random>
#include <set>

#include "util/strings.h"

namespace qs::net {

namespace {

std::mutex g_liveLock;
std::set<std::wstring>& LiveTemps() {
    static std::set<std::wstring> live;
    return live;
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
            // Shared for deletion: a program that ends while a transfer still holds its file removes
            // it all the same (RemoveLiveTempFiles).
            file_.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (file_) {
                LiveTemps().insert(AsciiLowerCase(path));
                path_ = std::move(path);
                return;
            }
        }
        openError_ = GetLastError();
        if (openError_ != ERROR_FILE_EXISTS && openError_ != ERROR_ALREADY_EXISTS) return;
    }
}

TempFile::~TempFile() {
    file_.reset();
    if (path_.empty()) return;
    if (!committed_) DeleteFileW(path_.c_str());
    std::lock_guard<std::mutex> lock(g_liveLock);
    LiveTemps().erase(AsciiLowerCase(path_));
}

bool TempFile::Truncate() {
    LARGE_INTEGER zero{};
    return file_ && SetFilePointerEx(file_.get(), zero, nullptr, FILE_BEGIN) && SetEndOfFile(file_.get());
}

DWORD TempFile::Commit(const std::wstring& target, bool replace) {
    if (!file_) return ERROR_INVALID_HANDLE;
    // Flushed first, so that a finished file survives a power cut under its own name.
    if (!FlushFileBuffers(file_.get())) return GetLastError();
    file_.reset();
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(path_.c_str(), target.c_str(), flags)) return GetLastError();
    committed_ = true;
    return 0;
}

void RemoveLiveTempFiles() {
    std::lock_guard<std::mutex> lock(g_liveLock);
    for (const std::wstring& path : LiveTemps()) DeleteFileW(path.c_str());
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
