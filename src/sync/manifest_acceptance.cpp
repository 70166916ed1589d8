#include "sync/manifest_acceptance.h"

#include "sync/transfer.h"
#include "util/files.h"
#include "util/handles.h"
#include "util/strings.h"
#include "util/text.h"

namespace qs::sync {

namespace {

PublisherTrust& InstalledTrust() {
    static PublisherTrust trust;
    return trust;
}

std::wstring SystemAnsi(std::string_view bytes) { return AnsiToWide(bytes); }

std::wstring SerialFile(const std::wstring& dataFolder) { return dataFolder + L"\\" + kAcceptedSerialFileName; }
std::wstring ManifestCopy(const std::wstring& dataFolder) { return dataFolder + L"\\Update.ini"; }

// The file's bytes when it holds at most limit of them; nullopt for a larger one (not read).
std::optional<std::string> ReadBounded(const std::wstring& path, std::uint64_t limit) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::string();
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) return std::string();
    if (static_cast<std::uint64_t>(size.QuadPart) > limit) return std::nullopt;
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() && !ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
        return std::string();
    bytes.resize(read);
    return bytes;
}

}  // namespace

void InstallPublisherKeys(std::string_view keysText, std::uint64_t minimumSerial) {
    InstalledTrust() = PublisherTrustOf(keysText);
    InstalledTrust().minimumSerial = minimumSerial;
}

const PublisherTrust& BuiltInTrust() { return InstalledTrust(); }

AcceptedRecord ReadAcceptedRecord(const std::wstring& dataFolder) {
    const ProfileData stored = ProfileData::Load(SerialFile(dataFolder));
    AcceptedRecord record;
    record.serial = text::ParseByteCount(stored.ReadString(L"Update", L"serial", L""));
    crypto::Digest digest{};
    if (record.serial && text::ParseHex(stored.ReadString(L"Update", L"sha256", L""), digest.data(), digest.size()))
        record.sha256 = digest;
    return record;
}

std::optional<std::uint64_t> ReadAcceptedSerial(const std::wstring& dataFolder) {
    return ReadAcceptedRecord(dataFolder).serial;
}

bool RememberAccepted(const std::wstring& dataFolder, const AcceptedRecord& record) {
    if (!record.serial) return false;
    std::string text = "[Update]\r\nserial=" + std::to_string(*record.serial) + "\r\n";
    if (record.sha256) text += "sha256=" + text::HexOf(record.sha256->data(), record.sha256->size()) + "\r\n";
    return WriteFileReplacing(SerialFile(dataFolder), text);
}

bool RememberAcceptedSerial(const std::wstring& dataFolder, std::uint64_t serial) {
    return RememberAccepted(dataFolder, AcceptedRecord{serial, std::nullopt});
}

namespace {

// Truncates the file at path to its first size bytes.
bool CutFileAt(const std::wstring& path, std::uint64_t size) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) && SetEndOfFile(file.get()) && FlushFileBuffers(file.get());
}

// TakeManifest's work. With owned (the file's bytes, which the copy in the data folder holds), the
// bytes are let go as soon as they are judged, and a copy with more than the signed bytes is cut
// to them in place.
ManifestIntake Take(std::string_view fileBytes, const std::wstring& dataFolder, std::string* owned) {
    ManifestIntake intake;
    const size_t fileSize = fileBytes.size();
    ManifestDecision decision =
        AcceptManifest(fileBytes, BuiltInTrust(), ReadAcceptedRecord(dataFolder), SystemAnsi, [&] {
            if (owned) std::string().swap(*owned);
        });
    intake.judgement = decision.judgement;
    intake.accepted = std::move(decision.accepted);
    const std::wstring copy = ManifestCopy(dataFolder);
    if (!intake.accepted) {
        DeleteFileW(copy.c_str());
        return intake;
    }
    // A record that cannot be written leaves the older one in force: the manifest is still the
    // operators' own, so it is used (and the failure is told).
    if (intake.judgement.toRemember) intake.rememberFailed = !RememberAccepted(dataFolder, *intake.judgement.toRemember);
    // The copy for the player's eyes: what was signed, nothing after it.
    if (decision.signedSize != fileSize) {
        if (owned)
            CutFileAt(copy, decision.signedSize);
        else
            WriteFileReplacing(copy, fileBytes.substr(0, decision.signedSize));
    }
    return intake;
}

}  // namespace

ManifestIntake TakeManifest(std::string_view fileBytes, const std::wstring& dataFolder) {
    return Take(fileBytes, dataFolder, nullptr);
}

ManifestFetch FetchManifest(const std::wstring& url, const std::wstring& dataFolder, DownloadOptions options,
                            ULONGLONG abandonAfterMs) {
    options.maxBodyBytes = kMaxManifestBytes;
    return TakeDownloadedManifest(DownloadBesideMessages(url, ManifestCopy(dataFolder), options, nullptr, abandonAfterMs),
                                  dataFolder);
}

ManifestFetch TakeDownloadedManifest(const DownloadResult& download, const std::wstring& dataFolder) {
    ManifestFetch fetch;
    const std::wstring copy = ManifestCopy(dataFolder);
    fetch.download = download;
    if (!fetch.download) {
        if (fetch.download.failure == DownloadFailure::TooLarge) fetch.intake.judgement.refusal = ManifestRefusal::TooLarge;
        return fetch;
    }
    std::optional<std::string> bytes = ReadBounded(copy, kMaxManifestBytes);
    if (!bytes) {
        DeleteFileW(copy.c_str());
        fetch.intake.judgement.refusal = ManifestRefusal::TooLarge;
        return fetch;
    }
    // The copy holds these bytes: they go once judged (a large manifest's entries need the room).
    fetch.intake = Take(*bytes, dataFolder, &*bytes);
    return fetch;
}

std::wstring RememberFailedLine() {
    return L"Не удалось запомнить номер принятого выпуска конфига (" + std::wstring(kAcceptedSerialFileName) + L").";
}

}  // namespace qs::sync
