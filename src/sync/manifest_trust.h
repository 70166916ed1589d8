#pragma once
// Whether a downloaded manifest may be used. A program built with the operators' public keys
// accepts only a manifest that one of those keys signed, whose serial is not lower than the
// highest one it accepted before (an old manifest replayed by a hostile host is refused), and
// under those keys trusts a file only by its exact size and SHA-256. A program built without keys
// accepts every manifest, signed or not, as it always did. No platform header.
#include <cstdint>
#include <functional>
#include <memory>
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
    // The lowest serial this build accepts under its keys, even when it remembers nothing (its
    // build constant: the serial of the release it ships with).
    std::uint64_t minimumSerial = 0;
};
PublisherTrust PublisherTrustOf(std::string_view keysText);

// A manifest file is refused unread when it is larger than this.
constexpr std::uint64_t kMaxManifestBytes = 64ull << 20;

enum class ManifestRefusal {
    None,
    TooLarge,             // more than kMaxManifestBytes
    Unsigned,             // no signature line
    UnknownKey,           // signed by no built-in key
    BadSignature,         // a built-in key's signature does not verify the bytes
    Damaged,              // something other than well-formed signature lines follows the first one
    TooManySignatures,    // more than kMaxSignatureLines signature lines
    NoSerial,             // validly signed, but without a serial that is a whole number
    BelowMinimum,         // validly signed, but older than the oldest release this build accepts
    OlderSerial,          // validly signed, but older than a manifest accepted before
    ChangedAtSameSerial,  // validly signed with the serial accepted before, but other bytes than those
};

// What the data folder remembers of the manifest accepted last under keys.
struct AcceptedRecord {
    std::optional<std::uint64_t> serial;
    // The SHA-256 of its signed bytes (nullopt in a record written before it was kept).
    std::optional<crypto::Digest> sha256;
};

struct ManifestJudgement {
    ManifestRefusal refusal = ManifestRefusal::None;
    std::optional<std::uint64_t> serial;           // the manifest's serial, when it has a valid one
    std::optional<std::uint64_t> highestAccepted;  // what the program had accepted before
    std::uint64_t minimumSerial = 0;               // the build's floor
    // What would be read is a manifest with a "modlist" section (not an empty file or an error
    // page); the check refuses anything else, the start-up reads only its version from it.
    bool usable = false;
    // What the program remembers from now on (accepted under keys, and newer than the record or
    // completing it); nullopt when nothing changes.
    std::optional<AcceptedRecord> toRemember;
    bool Accepted() const { return refusal == ManifestRefusal::None; }
    // The serial the program remembers from now on when it is higher than the one remembered.
    std::optional<std::uint64_t> SerialToRemember() const;
};

// The one manifest the program acts on: the entries read from the signed bytes alone. Nothing
// after the first signature line is ever read into it. The signed bytes themselves are not kept:
// they are judged, hashed and written once to the data folder's copy.
struct AcceptedManifest {
    // As the program trusts it (see UnderTrust). Its entry lists are the bulk of it and have one
    // user, the check, which takes them (TakeEntryLists); what is kept for as long as the program
    // runs is the rest: the programs the host serves, lastversion, the serial and the mirrors.
    Manifest manifest;
    std::optional<std::uint64_t> serial;
    crypto::Digest sha256{};  // of the signed bytes
};

// Moves the modlist and dellist out of the accepted manifest (they are empty in it afterwards):
// a manifest of those lists alone, for the check, with no copy of the entries made.
Manifest TakeEntryLists(AcceptedManifest& accepted);

struct ManifestDecision {
    ManifestJudgement judgement;
    std::shared_ptr<AcceptedManifest> accepted;  // null when refused
    // How many of the judged file's first bytes were signed (without keys: all of them); the
    // copy in the data folder holds exactly those.
    size_t signedSize = 0;
};

// Judges a downloaded manifest file (signature lines included) and, when it is accepted, reads it.
// decodeAnsi reads a file without a UTF-16 byte-order mark, as for ProfileData::Parse. Without
// required keys every usable manifest is accepted whole and no serial is judged or remembered.
// bytesRead, when given, is called once fileBytes are read no more (before the entries are
// made), so that a caller may let a large file go before its entries take their room.
ManifestDecision AcceptManifest(std::string_view fileBytes, const PublisherTrust& trust, const AcceptedRecord& remembered,
                                AnsiDecoder decodeAnsi = nullptr, const std::function<void()>& bytesRead = nullptr);

// AcceptManifest's judgement alone, with only a remembered serial.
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
