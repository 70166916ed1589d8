#pragma once
// The bytes of files in place, judged against what the manifest says of them: size, SHA-256
// (read in blocks, a cancel flag looked at between them), and the hash cache kept in the data
// folder so that unchanged files are not read again.
#include <windows.h>

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sync/check.h"
#include "sync/hash_cache.h"
#include "sync/manifest.h"

namespace qs::sync {

// The stamp of a file (size, last-write and change times, volume and file id); nullopt when it is
// no file or its attributes cannot be read.
std::optional<FileStamp> StampOf(const std::wstring& path);

struct HashedFile {
    FileStamp stamp;           // as the file was when its reading started
    crypto::Digest digest{};
    bool unchangedMeanwhile = true;  // the stamp was the same when the reading ended
};
// Reads the whole file; nullopt when it cannot be read, its hash cannot be computed, or cancel
// was set meanwhile.
std::optional<HashedFile> HashFile(const std::wstring& path, const std::atomic<bool>* cancel = nullptr);

// How many files HashFile has read in this process (a test counts the reads of a check by it).
long long FilesReadForHashing();

// The cache file: a missing, unreadable or foreign one gives an empty cache. Save writes a
// temporary beside it and renames it over the old one, so that a crash leaves either the old
// cache or the new one; false when it could not be written.
HashCache LoadHashCache(const std::wstring& path);
bool SaveHashCache(const std::wstring& path, const HashCache& cache);

// Judges files in place for one check: a file counts as the manifest's only when its size and
// hash equal what the manifest gives (what it leaves out is not compared). Hashes come from the
// previous check's cache while the file's stamp is unchanged, else from the file's bytes.
class LocalFileJudge {
public:
    LocalFileJudge(HashCache previous, const std::atomic<bool>* cancel)
        : previous_(std::move(previous)), cancel_(cancel) {}

    FileVerdict Judge(const std::wstring& path, const FileExpectation& expected);

    // Reads the files of the list whose hashes are not known yet, on up to `threads` threads at
    // once (largest first), so that Judge finds them ready. Files that need no reading (a size
    // that differs, no hash to compare, a stamp the cache knows) are left alone.
    void Prepare(const std::vector<std::pair<std::wstring, FileExpectation>>& files, unsigned threads);

    // The hashes of the files judged in this pass: the cache for the next check.
    const HashCache& Seen() const { return seen_; }

private:
    HashCache previous_;
    HashCache seen_;
    const std::atomic<bool>* cancel_;
};

}  // namespace qs::sync
