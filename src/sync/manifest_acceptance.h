#pragma once
// The program's side of manifest trust: the publisher keys and the oldest acceptable serial built
// into this program file, what the data folder remembers of the manifest accepted last, and the
// fetch of the manifest: read once (bounded), judged, and from then on held only as what was
// signed. The copy written to the data folder is for the player's eyes; nothing reads it back.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/download.h"
#include "sync/manifest_trust.h"

namespace qs::sync {

// Set once at start from the program file's build constants; until then no key is required.
void InstallPublisherKeys(std::string_view keysText, std::uint64_t minimumSerial = 0);
const PublisherTrust& BuiltInTrust();

// The file beside the manifest copy in the data folder that remembers the accepted manifest's
// serial and the SHA-256 of its signed bytes.
inline constexpr wchar_t kAcceptedSerialFileName[] = L"AcceptedSerial.ini";
// Nothing when nothing was accepted yet (or the file is no longer readable).
AcceptedRecord ReadAcceptedRecord(const std::wstring& dataFolder);
std::optional<std::uint64_t> ReadAcceptedSerial(const std::wstring& dataFolder);
// Written whole to a temporary file and moved over the old one, so that a crash leaves either
// the old record or the new one.
bool RememberAccepted(const std::wstring& dataFolder, const AcceptedRecord& record);
bool RememberAcceptedSerial(const std::wstring& dataFolder, std::uint64_t serial);

// The outcome of one manifest's intake.
struct ManifestIntake {
    ManifestJudgement judgement;
    std::shared_ptr<AcceptedManifest> accepted;  // null when refused
    bool rememberFailed = false;  // accepted, but its record could not be written (the older one stays)
};

// Judges a manifest file's bytes with the built-in keys against what dataFolder remembers. An
// accepted one is remembered and its signed bytes are written to dataFolder\Update.ini; for a
// refused one that copy is deleted.
ManifestIntake TakeManifest(std::string_view fileBytes, const std::wstring& dataFolder);

struct ManifestFetch {
    DownloadResult download;  // failed: no manifest arrived (intake is empty)
    ManifestIntake intake;
};
// Downloads url beside the window's messages into dataFolder\Update.ini (which must not exist), at
// most kMaxManifestBytes of it (a larger body is refused without being read whole: TooLarge), reads
// it once and hands it to TakeManifest.
ManifestFetch FetchManifest(const std::wstring& url, const std::wstring& dataFolder, DownloadOptions options,
                            ULONGLONG abandonAfterMs = 0);

// Takes the manifest that a download (bounded by kMaxManifestBytes) left in dataFolder\Update.ini:
// read once and handed to TakeManifest. A failed download gives an empty intake.
ManifestFetch TakeDownloadedManifest(const DownloadResult& download, const std::wstring& dataFolder);

// The status log's line for an accepted manifest whose record could not be written.
std::wstring RememberFailedLine();

}  // namespace qs::sync
