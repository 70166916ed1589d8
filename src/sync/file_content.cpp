/*
 * Judges files in place against the manifest's size and SHA-256, drawing on two hash caches:
 * previous_, loaded from the last check, and seen_, filled in this pass and saved as the next
 * cache. Prepare hashes the needed files ahead of time on several threads and stores the results
 * in seen_. The later Judge calls, made one by one, then find each digest by its stamp. A digest
 * is remembered only when the file's stamp was the same before and after the read.
 */
#include "sync/file_content.h"

#include <algorithm>
#include <memory>
#include <set>
#include <thread>

#include "net/file_stamp_of.h"
#include "util/files.h"
#include "util/handles.h"
#include "util/text.h"

namespace qs::sync {

namespace {

constexpr DWORD kHashBlockSize = 1 << 20;
std::atomic<long long> g_filesRead{0};

FileHandle OpenForReading(const std::wstring& path) {
    // Sharing write and delete lets a file that another program holds open still be read; the
    // stamps taken before and after the read show whether it changed meanwhile.
    return FileHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

std::optional<FileStamp> StampOfOpen(HANDLE file) { return net::StampOfOpenFile(file); }

}  // namespace

std::optional<FileStamp> StampOf(const std::wstring& path) { return net::StampOfPath(path); }

std::optional<HashedFile> HashFile(const std::wstring& path, const std::atomic<bool>* cancel) {
    FileHandle file = OpenForReading(path);
    if (!file) return std::nullopt;
    const std::optional<FileStamp> before = StampOfOpen(file.get());
    if (!before) return std::nullopt;
    // Counted once for each file that was opened and stamped, even when its read is later cut
    // short.
    ++g_filesRead;
    crypto::Sha256 hash;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kHashBlockSize]);
    for (;;) {
        // Cancel is looked at before each 1 MiB block (1 << 20 bytes), so a stop waits for at most
        // one block read.
        if (cancel && cancel->load()) return std::nullopt;
        DWORD n = 0;
        if (!ReadFile(file.get(), buffer.get(), kHashBlockSize, &n, nullptr)) return std::nullopt;
        if (n == 0) break;
        hash.Update(buffer.get(), n);
    }
    const std::optional<crypto::Digest> digest = hash.Finish();
    if (!digest) return std::nullopt;  // a hash that could not be computed shows nothing of the file
    HashedFile out;
    out.stamp = *before;
    out.digest = *digest;
    const std::optional<FileStamp> after = StampOfOpen(file.get());
    // A stamp that cannot be read after the reading also counts as a change.
    out.unchangedMeanwhile = after && *after == *before;
    return out;
}

long long FilesReadForHashing() { return g_filesRead.load(); }

HashCache LoadHashCache(const std::wstring& path) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return {};
    LARGE_INTEGER size{};
    // A cache of a few files is small; anything far larger is no cache of this program.
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > (64LL << 20)) return {};
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD n = 0;
    // The whole file is read in one ReadFile call; a short read gives an empty cache rather than a
    // partial parse.
    if (!bytes.empty() && (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) ||
                           n != bytes.size()))
        return {};
    return HashCache::Parse(bytes);
}

bool SaveHashCache(const std::wstring& path, const HashCache& cache) {
    return WriteFileReplacing(path, cache.Serialize());
}

FileVerdict LocalFileJudge::Judge(const std::wstring& path, const FileExpectation& expected) {
    FileVerdict verdict;
    if (expected.invalid) return verdict;
    const std::optional<FileStamp> stamp = StampOf(path);
    if (!stamp) return verdict;
    // A size that differs needs no reading.
    if (expected.bytes && *expected.bytes != stamp->size) return verdict;
    if (!expected.sha256) {
        verdict.matches = true;
        return verdict;
    }
    // seen_ is asked first. A hit from previous_ is copied into seen_ so that Seen() carries it
    // into the next cache.
    std::optional<crypto::Digest> digest = seen_.Lookup(path, *stamp);
    if (!digest) digest = previous_.Lookup(path, *stamp);
    if (digest) {
        seen_.Remember(path, *stamp, *digest);
    } else {
        const std::optional<HashedFile> hashed = HashFile(path, cancel_);
        if (!hashed) return verdict;  // unreadable: it cannot be shown to be the manifest's file
        // A file that changed while it was read is judged by what was read, and not remembered.
        if (hashed->unchangedMeanwhile) seen_.Remember(path, hashed->stamp, hashed->digest);
        // The size is checked again against the stamp taken when the reading started, because the
        // file may have changed since the first stamp.
        if (expected.bytes && *expected.bytes != hashed->stamp.size) return verdict;
        digest = hashed->digest;
    }
    verdict.byContent = true;
    verdict.matches = *digest == *expected.sha256;
    return verdict;
}

void LocalFileJudge::Prepare(const std::vector<std::pair<std::wstring, FileExpectation>>& files, unsigned threads) {
    struct Job {
        std::wstring path;
        FileStamp stamp;
    };
    std::vector<Job> jobs;
    std::set<std::wstring> listed;
    for (const auto& [path, expected] : files) {
        // Paths are deduplicated after case folding, so a file listed twice is read only once.
        if (expected.invalid || !expected.sha256 || !listed.insert(text::FoldCase(path)).second) continue;
        const std::optional<FileStamp> stamp = StampOf(path);
        if (!stamp || (expected.bytes && *expected.bytes != stamp->size)) continue;
        if (seen_.Lookup(path, *stamp) || previous_.Lookup(path, *stamp)) continue;
        jobs.push_back({path, *stamp});
    }
    // The largest first, so that the threads end together.
    std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.stamp.size > b.stamp.size; });
    std::vector<std::optional<HashedFile>> hashed(jobs.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        // Each thread takes the next index from the shared atomic counter, so every job is read by
        // exactly one thread.
        for (size_t i; (i = next++) < jobs.size();) {
            if (cancel_ && cancel_->load()) return;
            hashed[i] = HashFile(jobs[i].path, cancel_);
        }
    };
    std::vector<std::thread> helpers;
    // This thread works too, so at most threads-1 helpers start, and never one per job beyond the
    // first: threads 4 with 2 jobs gives a single helper.
    for (unsigned t = 1; t < threads && t < jobs.size(); ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::exception&) {
            break;  // fewer threads: the rest is read here
        }
    }
    work();
    for (std::thread& helper : helpers) helper.join();
    // Results go into seen_ only after every helper has joined, so seen_ is never written from
    // several threads at once.
    for (size_t i = 0; i < jobs.size(); ++i)
        if (hashed[i] && hashed[i]->unchangedMeanwhile) seen_.Remember(jobs[i].path, hashed[i]->stamp, hashed[i]->digest);
}

}  // namespace qs::sync
