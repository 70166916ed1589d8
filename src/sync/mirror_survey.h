#pragma once
// The manifest from any host: the mirrors of the last accepted manifest, remembered in the data
// folder, stand in when the program's own host does not deliver it; and at each check every
// mirror's manifest is judged as the host's is, so that a mirror that is behind (an older serial)
// or serves what the program does not accept is named and not used for files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/manifest_acceptance.h"
#include "sync/manifest_trust.h"
#include "sync/multi_host_fetch.h"

namespace qs::sync {

// Beside AcceptedSerial.ini: the mirrors of the manifest accepted last, as "[mirrors]" Count and
// url<N>.
inline constexpr wchar_t kKnownMirrorsFileName[] = L"KnownMirrors.ini";
// Only entries that are mirror base URLs; empty when nothing is remembered.
std::vector<std::wstring> ReadKnownMirrors(const std::wstring& dataFolder);
// Written whole to a temporary file and moved over the old one (no mirrors: the file is deleted);
// false when that failed.
bool RememberKnownMirrors(const std::wstring& dataFolder, const std::vector<std::wstring>& mirrors);

// The manifest downloaded from ownBaseUrl + "/Update" into target, or, when the host does not
// deliver it in a way another host may mend (no answer, an error status, a broken body), from each
// mirror in turn; servedBy is the mirror that delivered it (nullopt: the own host, or none).
struct ManifestSource {
    DownloadResult result;
    std::optional<std::wstring> servedBy;
};
ManifestSource DownloadManifestFromHosts(const std::wstring& ownBaseUrl, const std::vector<std::wstring>& mirrors,
                                         const std::wstring& target, const DownloadOptions& options,
                                         const SingleDownload& download);
// The manifest from the own host or, as above, from a mirror, into dataFolder\Update.ini, bounded
// and taken as the host's would be (TakeDownloadedManifest).
struct HostManifestFetch {
    ManifestFetch fetch;
    std::optional<std::wstring> servedBy;  // the mirror that delivered it (nullopt: the own host, or none)
};
HostManifestFetch FetchManifestFromHosts(const std::wstring& ownBaseUrl, const std::vector<std::wstring>& mirrors,
                                         const std::wstring& dataFolder, DownloadOptions options,
                                         const SingleDownload& download);

// Whether a failed manifest download may be asked of a mirror.
bool MirrorMayMend(const DownloadResult& result);

enum class MirrorState {
    Current,  // its manifest is accepted and not older than the one the check accepted
    Behind,   // its manifest is older
    Refused,  // what it serves is no manifest the program accepts
    Silent,   // it did not deliver a manifest
};

// The state of a mirror whose manifest is fileBytes, judged as the host's manifest is, against the
// serial of the manifest the check accepted.
MirrorState JudgeMirrorManifest(std::string_view fileBytes, const PublisherTrust& trust,
                                std::optional<std::uint64_t> acceptedSerial, AnsiDecoder decodeAnsi = nullptr);

struct SurveyedMirror {
    std::wstring baseUrl;
    MirrorState state = MirrorState::Silent;
    std::optional<std::uint64_t> serial;  // the serial its manifest gives, where it gives one
};
// Downloads each mirror's manifest into scratchFile (deleted after each) and judges it.
std::vector<SurveyedMirror> SurveyMirrors(const std::vector<std::wstring>& mirrors, const PublisherTrust& trust,
                                          std::optional<std::uint64_t> acceptedSerial, const std::wstring& scratchFile,
                                          const DownloadOptions& options, const SingleDownload& download,
                                          AnsiDecoder decodeAnsi = nullptr);

// The status log's line for a mirror that is not used (empty for a current one):
// "Зеркало <host> отстаёт (выпуск N, принят M): файлы с него не берутся.",
// "Зеркало <host>: конфиг не принят, файлы с него не берутся.", "Зеркало <host> не отвечает."
std::wstring SurveyLine(const SurveyedMirror& mirror, std::optional<std::uint64_t> acceptedSerial);
// "Хостов ответило: K из N."
std::wstring HostsAnsweredLine(int answered, int hosts);
// "Хост <host> отстаёт: конфиг старее принятого, файлы с него не берутся."
std::wstring OwnHostBehindLine(const std::wstring& ownBaseUrl);
// "Хост <host> не отвечает, конфиг получен с зеркала <mirror>."
std::wstring ManifestFromMirrorLine(const std::wstring& ownBaseUrl, const std::wstring& mirror);

}  // namespace qs::sync
