#include "sync/manifest_acceptance.h"

#include <windows.h>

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

}  // namespace

void InstallPublisherKeys(std::string_view keysText) { InstalledTrust() = PublisherTrustOf(keysText); }

const PublisherTrust& BuiltInTrust() { return InstalledTrust(); }

std::optional<std::uint64_t> ReadAcceptedSerial(const std::wstring& dataFolder) {
    const ProfileData stored = ProfileData::Load(SerialFile(dataFolder));
    return text::ParseByteCount(stored.ReadString(L"Update", L"serial", L""));
}

bool RememberAcceptedSerial(const std::wstring& dataFolder, std::uint64_t serial) {
    const std::wstring path = SerialFile(dataFolder);
    const std::wstring temporary = path + L".new";
    const std::string text = "[Update]\r\nserial=" + std::to_string(serial) + "\r\n";
    {
        FileHandle file(
            CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        DWORD written = 0;
        if (!WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
            written != text.size() || !FlushFileBuffers(file.get())) {
            file.reset();
            DeleteFileW(temporary.c_str());
            return false;
        }
    }
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

ManifestJudgement AcceptDownloadedManifest(const std::wstring& manifestPath) {
    const std::wstring dataFolder = ExtractFileDir(manifestPath);
    const ManifestJudgement judgement =
        JudgeManifest(ReadAllBytes(manifestPath), BuiltInTrust(), ReadAcceptedSerial(dataFolder), SystemAnsi);
    if (!judgement.Accepted())
        DeleteFileW(manifestPath.c_str());
    else if (const std::optional<std::uint64_t> serial = judgement.SerialToRemember())
        // A serial that cannot be written leaves the older one in force: the manifest is still the
        // operators' own, so it is used.
        RememberAcceptedSerial(dataFolder, *serial);
    return judgement;
}

Manifest ReadTrustedManifest(const std::wstring& manifestPath) {
    return UnderTrust(ReadManifest(ProfileData::Load(manifestPath)), BuiltInTrust());
}

}  // namespace qs::sync
