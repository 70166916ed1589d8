#pragma once
// Whether a downloaded manifest may be used. A program built with the operators' public keys
// accepts only a manifest that one of those keys signed, whose serial is not lower than the
// highest one it accepted before (an old manifest replayed by a hostile host is refused), and
// under those keys trusts a file only by its exact size and SHA-256. A program built without keys
// accepts every manifest, signed or not, as it always did. No platform header.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/manifest.h"
#include "sync/profile.h"
#include "util/crypto.h"

namespace qs::sync {

// The keys a program trusts, from the text of its build constant (PublicKeyText items separated
// by commas).
struct PublisherTrust {
    // Keys were built in: unsigned manifests are refused. Also set when the text holds something
    // that is no key, so that a mistyped constant can never make a build that accepts anything.
    bool required = false;
    std::vector<crypto::PublicKey> keys;
};
PublisherTrust PublisherTrustOf(std::string_view keysText);

enum class ManifestRefusal {
    None,
    Unsigned,      // no signature line
    UnknownKey,    // signed by no built-in key
    BadSignature,  // a built-in key's signature does not verify the bytes, or the signature lines are damaged
    NoSerial,      // validly signed, but without a serial that is a whole number
    OlderSerial,   // validly signed, but older than a manifest accepted before
};

struct ManifestJudgement {
    ManifestRefusal refusal = ManifestRefusal::None;
    std::optional<std::uint64_t> serial;           // the manifest's serial, when it has a valid one
    std::optional<std::uint64_t> highestAccepted;  // what the program had accepted before
    bool Accepted() const { return refusal == ManifestRefusal::None; }
    // The serial the program remembers from now on: the manifest's when it is accepted under
    // keys and higher than what was remembered; nullopt when nothing changes.
    std::optional<std::uint64_t> SerialToRemember() const;
};

// The whole downloaded file, signature lines included. decodeAnsi reads a file without a UTF-16
// byte-order mark, as for ProfileData::Parse. Without required keys every manifest is accepted and
// no serial is judged or remembered.
ManifestJudgement JudgeManifest(std::string_view fileBytes, const PublisherTrust& trust,
                                std::optional<std::uint64_t> highestAccepted, AnsiDecoder decodeAnsi = nullptr);

// The status log's line for a refused manifest (empty for an accepted one).
std::wstring RefusalLine(const ManifestJudgement& judgement);
// The status log's line for a manifest accepted under keys: its signature and serial.
std::wstring AcceptanceLine(const ManifestJudgement& judgement);

// Under required keys, a signed manifest pins every file it names: each modlist entry and each of
// the programs (Update.exe, the Forge installer, Settingss.exe) without both its exact size and its
// SHA-256 is marked invalid, so it is neither downloaded nor installed nor started. Without keys
// the manifest stays as read.
Manifest UnderTrust(Manifest manifest, const PublisherTrust& trust);

}  // namespace qs::sync
