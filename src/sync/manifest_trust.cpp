/*
 * Decides whether a manifest file's bytes are accepted and, when they are, turns them into the
 * manifest the program acts on. AcceptManifest keeps a fixed order: the size bound, splitting off
 * the signature lines, parsing, verifying the signatures, hashing the signed content, reading the
 * entries, and then the serial checks against the build's floor and the remembered record. Without
 * required keys it skips every signature and serial step, so any file within the size bound is
 * accepted. RefusalLine and AcceptanceLine turn the resulting judgement into status-log text.
 */
#include "sync/manifest_trust.h"

#include "sync/signature.h"

namespace qs::sync {

namespace {

bool IsBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// An expectation that is not Complete is marked invalid; one that is already invalid stays so.
void RequireComplete(FileExpectation& expected) {
    if (!expected.Complete()) expected.invalid = true;
}

}  // namespace

PublisherTrust PublisherTrustOf(std::string_view keysText) {
    PublisherTrust trust;
    if (IsBlank(keysText)) return trust;
    // If parsing fails, keys stays empty while required stays true, so no signature can be matched
    // to a key.
    trust.required = true;
    if (std::optional<std::vector<crypto::PublicKey>> keys = ParsePublicKeyList(keysText)) trust.keys = std::move(*keys);
    return trust;
}

std::optional<std::uint64_t> ManifestJudgement::SerialToRemember() const {
    if (!Accepted() || !serial) return std::nullopt;
    // With highestAccepted 7, a serial of 7 gives nullopt and a serial of 8 gives 8.
    if (highestAccepted && *highestAccepted >= *serial) return std::nullopt;
    return serial;
}

ManifestDecision AcceptManifest(std::string_view fileBytes, const PublisherTrust& trust, const AcceptedRecord& remembered,
                                AnsiDecoder decodeAnsi, const std::function<void()>& bytesRead) {
    ManifestDecision decision;
    ManifestJudgement& judgement = decision.judgement;
    // Filled in before any refusal, so the OlderSerial line can show the remembered serial.
    judgement.highestAccepted = remembered.serial;
    judgement.minimumSerial = trust.required ? trust.minimumSerial : 0;
    // Returns with accepted still null, so a refused decision never carries a manifest.
    auto refuse = [&](ManifestRefusal refusal) {
        judgement.refusal = refusal;
        return decision;
    };
    // Checked before anything is split or parsed.
    if (fileBytes.size() > kMaxManifestBytes) return refuse(ManifestRefusal::TooLarge);
    // Under keys only what the signatures cover is read; without them the whole file, as always.
    const SignedParts parts = SplitSignatures(fileBytes);
    const std::string_view content = trust.required ? parts.content : fileBytes;
    // Parsed ahead of the signature checks, so usable is reported even for a refused file.
    const ProfileData profile = ProfileData::Parse(content, decodeAnsi);
    judgement.usable = IsUsableManifest(profile);
    if (trust.required && parts.malformed) return refuse(ManifestRefusal::Damaged);
    if (trust.required && parts.tooMany) return refuse(ManifestRefusal::TooManySignatures);

    auto accepted = std::make_shared<AcceptedManifest>();
    if (trust.required) {
        // Gets the whole file, signature lines included, not just content.
        switch (VerifySignatures(fileBytes, trust.keys)) {
            case SignatureVerdict::Valid:
                break;
            case SignatureVerdict::Unsigned:
                return refuse(ManifestRefusal::Unsigned);
            case SignatureVerdict::UnknownKey:
                return refuse(ManifestRefusal::UnknownKey);
            case SignatureVerdict::BadSignature:
                return refuse(ManifestRefusal::BadSignature);
        }
    }
    // Without keys content is the whole file, so signedSize equals its size and the caller writes
    // no cut copy.
    decision.signedSize = content.size();
    // A release is told apart from another by this hash: one that cannot be computed accepts nothing.
    const std::optional<crypto::Digest> digest = crypto::Sha256Of(content);
    // Without keys a hash that cannot be computed leaves sha256 zeroed instead of refusing the
    // file.
    if (!digest && trust.required) return refuse(ManifestRefusal::BadSignature);
    if (digest) accepted->sha256 = *digest;
    // The file's bytes are read no more: the entries come from the profile alone.
    if (bytesRead) bytesRead();
    accepted->manifest = UnderTrust(ReadManifest(profile), trust);
    accepted->serial = accepted->manifest.serial;
    if (trust.required) {
        const std::optional<std::uint64_t> serial = accepted->manifest.serial;
        judgement.serial = serial;
        if (!serial) return refuse(ManifestRefusal::NoSerial);
        // OlderSerial is tested before BelowMinimum. With remembered 10 and floor 12, serial 9
        // gives OlderSerial and serial 11 gives BelowMinimum.
        if (remembered.serial && *serial < *remembered.serial) return refuse(ManifestRefusal::OlderSerial);
        if (*serial < trust.minimumSerial) return refuse(ManifestRefusal::BelowMinimum);
        const bool sameRelease = remembered.serial && *serial == *remembered.serial;
        // The same serial with the same hash is accepted with nothing to remember; with no hash
        // remembered, the record is completed instead. For example, remembered {5, none} and
        // serial 5 give toRemember {5, hash}.
        if (sameRelease && remembered.sha256 && *remembered.sha256 != accepted->sha256)
            return refuse(ManifestRefusal::ChangedAtSameSerial);
        if (!sameRelease || !remembered.sha256) judgement.toRemember = AcceptedRecord{serial, accepted->sha256};
    }
    decision.accepted = std::move(accepted);
    return decision;
}

ManifestJudgement JudgeManifest(std::string_view fileBytes, const PublisherTrust& trust,
                                std::optional<std::uint64_t> highestAccepted, AnsiDecoder decodeAnsi) {
    // No remembered hash is passed, so ChangedAtSameSerial cannot arise here.
    return AcceptManifest(fileBytes, trust, AcceptedRecord{highestAccepted, std::nullopt}, decodeAnsi).judgement;
}

std::wstring RefusalLine(const ManifestJudgement& judgement) {
    switch (judgement.refusal) {
        case ManifestRefusal::None:
            return L"";
        case ManifestRefusal::TooLarge:
            return L"Конфиг с сервера больше 64 МиБ: конфиг не принят.";
        case ManifestRefusal::Unsigned:
            return L"Конфиг не подписан: конфиг не принят.";
        case ManifestRefusal::UnknownKey:
            return L"Конфиг подписан неизвестным ключом: конфиг не принят.";
        case ManifestRefusal::BadSignature:
            return L"Подпись конфига не прошла проверку: конфиг не принят.";
        case ManifestRefusal::Damaged:
            return L"Строки подписи конфига повреждены: конфиг не принят.";
        case ManifestRefusal::TooManySignatures:
            return L"В конфиге больше " + std::to_wstring(kMaxSignatureLines) + L" строк подписи: конфиг не принят.";
        case ManifestRefusal::NoSerial:
            return L"В конфиге нет номера выпуска: конфиг не принят.";
        case ManifestRefusal::BelowMinimum:
            return L"Конфиг старее допустимого для этой программы (выпуск " + std::to_wstring(judgement.serial.value_or(0)) +
                   L", допустим от " + std::to_wstring(judgement.minimumSerial) + L"): конфиг не принят.";
        case ManifestRefusal::OlderSerial:
            return L"Конфиг старее уже принятого (выпуск " + std::to_wstring(judgement.serial.value_or(0)) +
                   L", принят " + std::to_wstring(judgement.highestAccepted.value_or(0)) + L"): конфиг не принят.";
        case ManifestRefusal::ChangedAtSameSerial:
            return L"Конфиг с тем же номером выпуска изменён: конфиг не принят.";
    }
    return L"";
}

std::wstring AcceptanceLine(const ManifestJudgement& judgement) {
    return L"Подпись конфига проверена (выпуск " + std::to_wstring(judgement.serial.value_or(0)) + L").";
}

Manifest TakeEntryLists(AcceptedManifest& accepted) {
    Manifest lists;
    lists.mods = std::move(accepted.manifest.mods);
    lists.removable = std::move(accepted.manifest.removable);
    // The counts are copied rather than moved, and a moved-from vector is only valid, not
    // guaranteed empty. Reassigning leaves both lists empty with their counts at zero.
    accepted.manifest.mods = EntryList{};
    accepted.manifest.removable = EntryList{};
    return lists;
}

Manifest UnderTrust(Manifest manifest, const PublisherTrust& trust) {
    if (!trust.required) return manifest;
    // Only modlist entries are pinned; dellist entries carry no expectation.
    for (ModEntry& entry : manifest.mods.entries) RequireComplete(entry.expected);
    RequireComplete(manifest.programs.updateProgram);
    RequireComplete(manifest.programs.forgeInstaller);
    RequireComplete(manifest.programs.settingsTool);
    return manifest;
}

}  // namespace qs::sync
