/*
 * Lets the manifest come from a mirror when the program's own host does not deliver it, and
 * compares each mirror's manifest with the accepted one. The mirror list is kept in a small
 * profile file in the data folder: RememberKnownMirrors writes it and ReadKnownMirrors reads it.
 * DownloadManifestFromHosts tries the own host and then each mirror while failures are ones
 * another host may mend. FetchManifestFromHosts bounds that download and hands it to
 * TakeDownloadedManifest. SurveyMirrors downloads each mirror's manifest to a scratch file and
 * classes it with JudgeMirrorManifest, and the remaining functions build the Russian status-log
 * lines.
 */
#include "sync/mirror_survey.h"

#include <windows.h>

#include "net/host_pool.h"
#include "sync/manifest.h"
#include "sync/profile.h"
#include "util/files.h"
#include "util/handles.h"

namespace qs::sync {

namespace {

std::wstring KnownMirrorsFile(const std::wstring& dataFolder) { return dataFolder + L"\\" + kKnownMirrorsFileName; }

}  // namespace

std::vector<std::wstring> ReadKnownMirrors(const std::wstring& dataFolder) {
    return ReadMirrors(ProfileData::Load(KnownMirrorsFile(dataFolder)));
}

bool RememberKnownMirrors(const std::wstring& dataFolder, const std::vector<std::wstring>& mirrors) {
    const std::wstring path = KnownMirrorsFile(dataFolder);
    if (mirrors.empty()) {  // nothing to remember: no file
        // A file that is already gone also counts as success, so an empty list always ends with no
        // file and a true result.
        return DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    // Mirror base URLs are plain ASCII (IsMirrorBaseUrl), so the text is written as it is.
    std::string text = "[mirrors]\r\nCount=" + std::to_string(mirrors.size()) + "\r\n";
    for (size_t i = 0; i < mirrors.size(); ++i) {
        // One entry that is not a mirror base URL fails the whole call before anything is written,
        // so the previous file stays as it was.
        if (!IsMirrorBaseUrl(mirrors[i])) return false;
        text += "url" + std::to_string(i + 1) + "=" + std::string(mirrors[i].begin(), mirrors[i].end()) + "\r\n";
    }
    return WriteFileReplacing(path, text);
}

bool MirrorMayMend(const DownloadResult& result) {
    const net::HostOutcome outcome = OutcomeOf(result);
    // Only a failed host or a requested pause sends the request on to a mirror. A Neutral outcome
    // (the local disk, the name, a cancel) would fail on any host as well.
    return outcome == net::HostOutcome::Failed || outcome == net::HostOutcome::Paused;
}

ManifestSource DownloadManifestFromHosts(const std::wstring& ownBaseUrl, const std::vector<std::wstring>& mirrors,
                                         const std::wstring& target, const DownloadOptions& options,
                                         const SingleDownload& download) {
    ManifestSource source;
    source.result = download(ownBaseUrl + L"/Update", target, options);
    // servedBy stays empty both when the own host delivers and when its failure is one no mirror
    // can mend.
    if (source.result.ok || !MirrorMayMend(source.result)) return source;
    for (const std::wstring& mirror : mirrors) {
        const DownloadResult r = download(mirror + L"/Update", target, options);
        if (r.ok) {
            source.result = r;
            source.servedBy = mirror;
            return source;
        }
        // A mirror that fails in a way no other host can mend ends the search with that mirror's
        // result. When every mirror fails in a mendable way, the loop ends and the own host's
        // result is returned, not the last mirror's.
        if (!MirrorMayMend(r)) {
            source.result = r;
            return source;
        }
    }
    return source;
}

HostManifestFetch FetchManifestFromHosts(const std::wstring& ownBaseUrl, const std::vector<std::wstring>& mirrors,
                                         const std::wstring& dataFolder, DownloadOptions options,
                                         const SingleDownload& download) {
    // options is taken by value, so the manifest size cap applies only to this fetch and the
    // caller's options are unchanged.
    options.maxBodyBytes = kMaxManifestBytes;
    const std::wstring copy = dataFolder + L"\\Update.ini";
    ManifestSource source = DownloadManifestFromHosts(ownBaseUrl, mirrors, copy, options, download);
    HostManifestFetch fetched;
    fetched.fetch = TakeDownloadedManifest(source.result, dataFolder);
    fetched.servedBy = std::move(source.servedBy);
    return fetched;
}

MirrorState JudgeMirrorManifest(std::string_view fileBytes, const PublisherTrust& trust,
                                std::optional<std::uint64_t> acceptedSerial, AnsiDecoder decodeAnsi) {
    const ProfileData profile = ProfileData::Parse(fileBytes, decodeAnsi);
    // Bytes that do not parse into a usable manifest are Refused before any trust check is made.
    if (!IsUsableManifest(profile)) return MirrorState::Refused;
    const ManifestJudgement judgement = JudgeManifest(fileBytes, trust, acceptedSerial, decodeAnsi);
    // An older-serial refusal is tested before Accepted(), so such a mirror is reported as Behind
    // rather than Refused.
    if (judgement.refusal == ManifestRefusal::OlderSerial) return MirrorState::Behind;
    if (!judgement.Accepted()) return MirrorState::Refused;
    // Without keys nothing is refused for its serial: it is compared here all the same.
    const std::optional<std::uint64_t> serial = ReadManifest(profile).serial;
    // For example, an accepted serial of 12 and a mirror serial of 11 give Behind. When either
    // serial is missing, the mirror is Current.
    if (acceptedSerial && serial && *serial < *acceptedSerial) return MirrorState::Behind;
    return MirrorState::Current;
}

std::vector<SurveyedMirror> SurveyMirrors(const std::vector<std::wstring>& mirrors, const PublisherTrust& trust,
                                          std::optional<std::uint64_t> acceptedSerial, const std::wstring& scratchFile,
                                          const DownloadOptions& options, const SingleDownload& download,
                                          AnsiDecoder decodeAnsi) {
    std::vector<SurveyedMirror> surveyed;
    for (const std::wstring& mirror : mirrors) {
        SurveyedMirror s;
        s.baseUrl = mirror;
        // The scratch file is cleared first, so bytes left by the previous mirror can never be
        // judged as this one's. When the download fails, state stays Silent and serial stays
        // empty.
        DeleteFileW(scratchFile.c_str());
        if (download(mirror + L"/Update", scratchFile, options).ok) {
            const std::string bytes = ReadAllBytes(scratchFile);
            s.state = JudgeMirrorManifest(bytes, trust, acceptedSerial, decodeAnsi);
            // The serial is read even for a Refused mirror, so it is recorded whatever the
            // judgement.
            s.serial = ReadManifest(ProfileData::Parse(bytes, decodeAnsi)).serial;
        }
        DeleteFileW(scratchFile.c_str());
        surveyed.push_back(std::move(s));
    }
    return surveyed;
}

std::wstring SurveyLine(const SurveyedMirror& mirror, std::optional<std::uint64_t> acceptedSerial) {
    const std::wstring label = net::HostLabelOf(mirror.baseUrl);
    switch (mirror.state) {
        case MirrorState::Current:
            return L"";
        case MirrorState::Behind: {
            std::wstring line = L"Зеркало " + label + L" отстаёт";
            // The numbers are shown only when both serials are known, for example "(выпуск 11,
            // принят 12)".
            if (mirror.serial && acceptedSerial)
                line += L" (выпуск " + std::to_wstring(*mirror.serial) + L", принят " + std::to_wstring(*acceptedSerial) +
                        L")";
            return line + L": файлы с него не берутся.";
        }
        case MirrorState::Refused:
            return L"Зеркало " + label + L": конфиг не принят, файлы с него не берутся.";
        case MirrorState::Silent:
            return L"Зеркало " + label + L" не отвечает.";
    }
    // Reached only for a value outside the four enumerators.
    return L"";
}

std::wstring HostsAnsweredLine(int answered, int hosts) {
    return L"Хостов ответило: " + std::to_wstring(answered) + L" из " + std::to_wstring(hosts) + L".";
}

std::wstring OwnHostBehindLine(const std::wstring& ownBaseUrl) {
    return L"Хост " + net::HostLabelOf(ownBaseUrl) + L" отстаёт: конфиг старее принятого, файлы с него не берутся.";
}

std::wstring ManifestFromMirrorLine(const std::wstring& ownBaseUrl, const std::wstring& mirror) {
    return L"Хост " + net::HostLabelOf(ownBaseUrl) + L" не отвечает, конфиг получен с зеркала " +
           net::HostLabelOf(mirror) + L".";
}

}  // namespace qs::sync
