#include "sync/manifest_trust.h"

#include "sync/signature.h"

namespace qs::sync {

namespace {

bool IsBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

void RequireComplete(FileExpectation& expected) {
    if (!expected.Complete()) expected.invalid = true;
}

}  // namespace

PublisherTrust PublisherTrustOf(std::string_view keysText) {
    PublisherTrust trust;
    if (IsBlank(keysText)) return trust;
    trust.required = true;
    if (std::optional<std::vector<crypto::PublicKey>> keys = ParsePublicKeyList(keysText)) trust.keys = std::move(*keys);
    return trust;
}

std::optional<std::uint64_t> ManifestJudgement::SerialToRemember() const {
    if (!Accepted() || !serial) return std::nullopt;
    if (highestAccepted && *highestAccepted >= *serial) return std::nullopt;
    return serial;
}

ManifestJudgement JudgeManifest(std::string_view fileBytes, const PublisherTrust& trust,
                                std::optional<std::uint64_t> highestAccepted, AnsiDecoder decodeAnsi) {
    ManifestJudgement judgement;
    judgement.highestAccepted = highestAccepted;
    if (!trust.required) return judgement;
    switch (VerifySignatures(fileBytes, trust.keys)) {
        case SignatureVerdict::Valid:
            break;
        case SignatureVerdict::Unsigned:
            judgement.refusal = ManifestRefusal::Unsigned;
            return judgement;
        case SignatureVerdict::UnknownKey:
            judgement.refusal = ManifestRefusal::UnknownKey;
            return judgement;
        case SignatureVerdict::BadSignature:
            judgement.refusal = ManifestRefusal::BadSignature;
            return judgement;
    }
    // Only the signed bytes are read: the signature lines are comments to the profile rules anyway.
    const Manifest manifest = ReadManifest(ProfileData::Parse(SplitSignatures(fileBytes).content, decodeAnsi));
    judgement.serial = manifest.serial;
    if (!manifest.serial)
        judgement.refusal = ManifestRefusal::NoSerial;
    else if (highestAccepted && *manifest.serial < *highestAccepted)
        judgement.refusal = ManifestRefusal::OlderSerial;
    return judgement;
}

std::wstring RefusalLine(const ManifestJudgement& judgement) {
    switch (judgement.refusal) {
        case ManifestRefusal::None:
            return L"";
        case ManifestRefusal::Unsigned:
            return L"Конфиг не подписан: конфиг не принят.";
        case ManifestRefusal::UnknownKey:
            return L"Конфиг подписан неизвестным ключом: конфиг не принят.";
        case ManifestRefusal::BadSignature:
            return L"Подпись конфига не прошла проверку: конфиг не принят.";
        case ManifestRefusal::NoSerial:
            return L"В конфиге нет номера выпуска: конфиг не принят.";
        case ManifestRefusal::OlderSerial:
            return L"Конфиг старее уже принятого (выпуск " + std::to_wstring(judgement.serial.value_or(0)) +
                   L", принят " + std::to_wstring(judgement.highestAccepted.value_or(0)) + L"): конфиг не принят.";
    }
    return L"";
}

std::wstring AcceptanceLine(const ManifestJudgement& judgement) {
    return L"Подпись конфига проверена (выпуск " + std::to_wstring(judgement.serial.value_or(0)) + L").";
}

Manifest UnderTrust(Manifest manifest, const PublisherTrust& trust) {
    if (!trust.required) return manifest;
    for (ModEntry& entry : manifest.mods.entries) RequireComplete(entry.expected);
    RequireComplete(manifest.programs.updateProgram);
    RequireComplete(manifest.programs.forgeInstaller);
    RequireComplete(manifest.programs.settingsTool);
    return manifest;
}

}  // namespace qs::sync
