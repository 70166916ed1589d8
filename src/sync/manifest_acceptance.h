#pragma once
// The program's side of manifest trust: the publisher keys built into this program file, the
// highest manifest serial accepted so far (kept in the data folder across starts), and the
// judgement of a freshly downloaded manifest copy.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sync/manifest_trust.h"

namespace qs::sync {

// Set once at start from the program file's build constant; until then no key is required.
void InstallPublisherKeys(std::string_view keysText);
const PublisherTrust& BuiltInTrust();

// The file beside the manifest copy in the data folder that remembers the highest accepted serial.
inline constexpr wchar_t kAcceptedSerialFileName[] = L"AcceptedSerial.ini";
// nullopt when nothing was accepted yet (or the file is no longer readable).
std::optional<std::uint64_t> ReadAcceptedSerial(const std::wstring& dataFolder);
// Written whole to a temporary file and moved over the old one, so that a crash leaves either
// the old value or the new one.
bool RememberAcceptedSerial(const std::wstring& dataFolder, std::uint64_t serial);

// Judges the manifest just downloaded to manifestPath (in the data folder) with the built-in keys.
// An accepted serial is remembered; a refused copy is deleted, so nothing reads it later.
ManifestJudgement AcceptDownloadedManifest(const std::wstring& manifestPath);

// The manifest copy on disk, read as the program trusts it (see UnderTrust).
Manifest ReadTrustedManifest(const std::wstring& manifestPath);

}  // namespace qs::sync
