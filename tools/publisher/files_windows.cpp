// The file system interface over the Windows kernel's W functions.
#include <windows.h>

#include <aclapi.h>

#include <sddl.h>

#include <algorithm>

#include "files.h"
#include "util/text.h"

namespace qs::publish::files {

namespace {

std::wstring Wide(const std::string& utf8) { return text::DecodeUtf8(utf8); }
std::string Utf8(const std::wstring& wide) { return text::EncodeUtf8(wide); }

std::string Reason() {
    // The error code is read first, before any other call can replace it.
    const DWORD code = GetLastError();
    wchar_t* message = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring text = message ? message : L"";
    if (message) LocalFree(message);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    if (text.empty()) text = L"error " + std::to_wstring(code);
    return Utf8(text);
}

bool WriteAll(HANDLE file, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        // Pieces are capped at 1 MiB so the size fits a DWORD. A zero-byte write counts as
        // failure.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

Kind KindOf(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Kind::Missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::Folder;
    // Device paths are Other. Everything else that answers is a File, and any failure is Missing.
    if (attributes & FILE_ATTRIBUTE_DEVICE) return Kind::Other;
    return Kind::File;
}

std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder, std::string& error) {
    WIN32_FIND_DATAW fd;
    // The "*" pattern lists everything. FindFirstFileW already returns the first entry, hence the
    // do-while loop.
    HANDLE find = FindFirstFileW(Wide(Join(folder, "*")).c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) {
        error = Reason();
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        // Kinds come from the find data: anything that is not a folder is reported as File, with
        // no separate stat.
        entries.push_back({Utf8(name), (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Folder : Kind::File});
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return entries;
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return IsSeparator(folder.back()) ? folder + name : folder + "\\" + name;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    // "C:foo" gives "C:.", the current folder of that drive, and plain "foo" gives ".".
    if (slash == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) + "." : ".";
    // A root keeps its separator: "\a" gives "\" and "C:\a" gives "C:\". "C:\a\b" gives "C:\a".
    return (slash == 0 || (slash == 2 && path[1] == ':')) ? path.substr(0, slash + 1) : path.substr(0, slash);
}

Reader::~Reader() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool Reader::Open(const std::string& path, std::string& error) {
    // The share flags let other processes read, write or delete the file while it is open. The
    // sequential-scan flag is a caching hint.
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = Reason();
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

long long Reader::Read(void* buffer, size_t size, std::string& error) {
    DWORD read = 0;
    // Requests are capped at 1 GiB so the size fits a DWORD. A successful read of 0 bytes marks
    // the end of the file.
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, static_cast<DWORD>(std::min<size_t>(size, 1u << 30)), &read,
                  nullptr)) {
        error = Reason();
        return -1;
    }
    return read;
}

bool ReadWhole(const std::string& path, std::string& bytes, std::string& error) {
    Reader reader;
    if (!reader.Open(path, error)) return false;
    bytes.clear();
    // Reads in 64 KiB pieces until Read returns 0.
    char buffer[65536];
    for (;;) {
        const long long n = reader.Read(buffer, sizeof(buffer), error);
        if (n < 0) return false;
        if (n == 0) return true;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

bool ReplaceAtomically(const std::string& path, const std::string& bytes, std::string& error) {
    const std::wstring target = Wide(path);
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    // Names follow the pattern "~qsp<pid mod 100000>-<attempt>.tmp" in the target's folder. Only a
    // name that already exists moves on to the next attempt, for at most 100 attempts; any other
    // error stops the loop.
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = Wide(Join(FolderOf(path), "~qsp" + std::to_string(GetCurrentProcessId() % 100000) + "-" +
                                             std::to_string(attempt) + ".tmp"));
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        error = Reason();
        return false;
    }
    const bool written = WriteAll(file, bytes) && FlushFileBuffers(file);
    // The reason is captured before CloseHandle, which could change the last error.
    if (!written) error = Reason();
    CloseHandle(file);
    // The temporary file replaces the target in one move. Write-through makes the call return only
    // after the move reaches the disk.
    if (!written || !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        if (written) error = Reason();
        // After a failed write or move, the temporary file is deleted.
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

bool CreatePrivateFile(const std::string& path, const std::string& bytes, std::string& error) {
    // Full access for the file's owner alone, nothing inherited from the folder (the owner-only
    // mode of POSIX systems); created only when nothing is there yet.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &descriptor, nullptr)) {
        error = Reason();
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    HANDLE file =
        CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The descriptor is only needed while CreateFileW runs, so it is freed before the result is
    // checked.
    LocalFree(descriptor);
    if (file == INVALID_HANDLE_VALUE) {
        error = Reason();
        return false;
    }
    const bool ok = WriteAll(file, bytes) && FlushFileBuffers(file);
    if (!ok) error = Reason();
    CloseHandle(file);
    // A partly written file is deleted, so failure leaves nothing at path.
    if (!ok) DeleteFileW(Wide(path).c_str());
    return ok;
}

bool Reader::Seek(std::uint64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    // Seeks from the start of the file, and gives false when no file is open.
    return handle_ != -1 && SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), to, nullptr, FILE_BEGIN);
}

std::optional<FileInfo> InfoOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    // FILETIME counts 100-nanosecond ticks since 1601. Dividing by 10,000,000 gives seconds, and
    // subtracting 11,644,473,600 (the seconds from 1601 to 1970) gives Unix time.
    const std::uint64_t ticks = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                data.ftLastWriteTime.dwLowDateTime;
    return FileInfo{(static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                    static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL};
}

bool OthersMayRead(const std::string& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    PSID owner = nullptr;
    if (GetNamedSecurityInfoW(Wide(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    bool others = dacl == nullptr;  // no DACL: everyone has full access
    const WELL_KNOWN_SID_TYPE trusted[] = {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinCreatorOwnerSid,
                                           WinCreatorOwnerRightsSid};
    // Only allow entries granting a read right are examined; deny entries are skipped. The loop
    // stops at the first one that grants reading to someone other than the owner or the listed
    // well-known accounts.
    for (DWORD i = 0; dacl && !others && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        const auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if ((allowed->Mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) == 0) continue;
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (owner && EqualSid(sid, owner)) continue;
        bool isTrusted = false;
        for (WELL_KNOWN_SID_TYPE type : trusted) isTrusted = isTrusted || IsWellKnownSid(sid, type);
        if (!isTrusted) others = true;
    }
    // The DACL and owner point into descriptor, so freeing it is the last step.
    LocalFree(descriptor);
    return others;
}

bool MakeFolder(const std::string& path, std::string& error) {
    // Any failure still counts as success when a folder exists at path afterwards. Default
    // security is inherited from the parent.
    if (CreateDirectoryW(Wide(path).c_str(), nullptr) || KindOf(path) == Kind::Folder) return true;
    error = Reason();
    return false;
}

bool RemoveFile(const std::string& path) { return DeleteFileW(Wide(path).c_str()) != 0; }

bool IsTerminal(int stream) {
    // Any stream other than 1 maps to standard error.
    HANDLE handle = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, so output sent to a file or pipe counts as
    // not a terminal.
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace qs::publish::files
