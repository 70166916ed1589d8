// The file system interface over POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "files.h"

namespace qs::publish::files {

namespace {

std::string Reason() { return std::strerror(errno); }

// A zero-byte write is treated as failure so the loop cannot spin forever. An interrupted write is
// retried.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Eight characters, each drawn from 36 digits and letters using std::random_device.
std::string RandomSuffix() {
    std::random_device random;
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (int i = 0; i < 8; ++i) s += kDigits[random() % 36];
    return s;
}

}  // namespace

Kind KindOf(const std::string& path) {
    struct stat st {};
    // Any stat failure, including a permission error, reports Missing. stat follows symbolic
    // links, so a link is classed by its target.
    if (::stat(path.c_str(), &st) != 0) return Kind::Missing;
    if (S_ISREG(st.st_mode)) return Kind::File;
    if (S_ISDIR(st.st_mode)) return Kind::Folder;
    return Kind::Other;
}

std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder, std::string& error) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        error = Reason();
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    while (dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        // Each entry's kind comes from a stat of the joined path, so links are followed here as in
        // KindOf.
        entries.push_back({name, KindOf(Join(folder, name))});
    }
    ::closedir(dir);
    return entries;
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    // "a" gives "a/name", "a/" gives "a/name", and an empty folder gives just the name.
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // "a/b" gives "a", "/a" gives "/", and "a" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

Reader::~Reader() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool Reader::Open(const std::string& path, std::string& error) {
    // The advice call below only hints at sequential reading; its result is ignored.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = Reason();
        return false;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    handle_ = fd;
    return true;
}

long long Reader::Read(void* buffer, size_t size, std::string& error) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
        // 0 means the end of the file. An interrupted read is retried instead of being reported.
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        error = Reason();
        return -1;
    }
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
    const std::string folder = FolderOf(path);
    // The temporary file sits in the same folder as the target, so the rename stays within one
    // file system. O_EXCL makes an existing name fail rather than be overwritten.
    const std::string temp = Join(folder, ".qs-publish-" + RandomSuffix() + ".tmp");
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = Reason();
        return false;
    }
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // errno is captured before close, which could change it.
    if (!written) error = Reason();
    ::close(fd);
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
        // When writing succeeded, the failure was the rename, so its errno is the reason. In
        // either case the temporary file is removed.
        if (written) error = Reason();
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder's own flush.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool CreatePrivateFile(const std::string& path, const std::string& bytes, std::string& error) {
    // O_NOFOLLOW makes a symbolic link at path fail instead of being written through.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = Reason();
        return false;
    }
    // The mode asked for is narrowed by the umask only; make sure nobody else may read it.
    const bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    if (!ok) error = Reason();
    ::close(fd);
    // A partly written file is removed, so failure leaves nothing behind.
    if (!ok) ::unlink(path.c_str());
    return ok;
}

bool Reader::Seek(std::uint64_t offset) {
    // Returns false when no file is open.
    return handle_ >= 0 && ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::optional<FileInfo> InfoOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileInfo{static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtime)};
}

bool OthersMayRead(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // Any group or other permission bit counts, not only the read bits. A path that cannot be
    // stat'ed gives false.
    return (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

bool MakeFolder(const std::string& path, std::string& error) {
    // The 0755 mode is narrowed by the umask. An existing folder counts as success, but an
    // existing non-folder does not.
    if (::mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && KindOf(path) == Kind::Folder)) return true;
    error = Reason();
    return false;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

// isatty returns 1 only for a terminal.
bool IsTerminal(int stream) { return ::isatty(stream) == 1; }

}  // namespace qs::publish::files
