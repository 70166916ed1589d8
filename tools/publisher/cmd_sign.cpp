// sign: the operators' signature line appended to a manifest.
#include <sstream>

#include "commands.h"
#include "config.h"
#include "manifest_lint.h"
#include "files.h"
#include "key_file.h"
#include "manifest_file.h"
#include "name_rules.h"
#include "pack.h"
#include "sync/signature.h"
#include "util/text.h"

namespace qs::publish {

namespace {

// Same cap as scan's, so any serial scan accepts also passes here.
constexpr std::uint64_t kHighestSerial = std::uint64_t{1} << 53;

// The help text printed for sign; Problems and RunSign enforce each refusal it lists.
constexpr char kHelp[] =
    "Usage: quillsync-publish sign [--key KEYFILE] MANIFEST [--add]\n"
    "\n"
    "Signs MANIFEST with the private key in KEYFILE (made by keygen): a line\n"
    "\";signature <key id> <signature>\" at its end, over every byte before it. Signature lines\n"
    "already there are replaced; with --add the new one is added to them (a release signed by an\n"
    "old and a new key while players' programs change keys). A manifest that the program would not\n"
    "accept as signed is refused and left unchanged: an entry without its exact size and SHA-256\n"
    "(mod<N>bytes, mod<N>sha256), an empty or unsafe name, a Count that does not match the entries,\n"
    "or no serial, a serial above 2^53, duplicate keys or sections, a [dellist] Count that does not\n"
    "match its entries, a removable name that is also a mod (compared as Windows compares file\n"
    "names), a manifest saved as UTF-8 (players read code page 1251 or UTF-16LE with its mark), and\n"
    "other content under a serial that this key already signed (raise the serial). The key file\n"
    "must be readable by its owner alone. KEYFILE defaults to the configuration's PrivateKey; each\n"
    "signing is noted in KEYFILE.signed (serial and the content's SHA-256).\n"
    "Sign on a machine that is not the file host, then upload the signed manifest.\n";

// Collects every reason the manifest cannot be signed instead of stopping at the first, so one run
// shows them all. Encoding and duplicate keys are checked on the raw bytes; everything else on the
// parsed manifest.
std::vector<std::string> Problems(const LoadedManifest& loaded) {
    std::vector<std::string> problems;
    const sync::Manifest& m = loaded.manifest;
    if (const std::string encoding = EncodingProblem(loaded.bytes); !encoding.empty()) problems.push_back(encoding);
    for (const std::string& duplicate : DuplicateNames(loaded.bytes))
        problems.push_back(duplicate + " (players' programs read the first alone)");
    if (!m.serial) problems.push_back(m.serialInvalid ? "[Update] serial is no whole number" : "[Update] has no serial");
    if (m.serial && *m.serial > kHighestSerial)
        problems.push_back("[Update] serial " + std::to_string(*m.serial) +
                           " is above 2^53: leave room for later releases (scan --serial N with a lower one)");
    // Count must equal the highest numbered key in the section: Count=3 with entries running to
    // mod4 is refused, and so is Count=4 with entries ending at mod3.
    const long long highestRemovable = HighestNameKey(loaded.profile, L"dellist");
    if (m.removable.declaredCount != highestRemovable)
        problems.push_back("[dellist] Count=" + std::to_string(m.removable.declaredCount) +
                           ", but the entries run to mod" + std::to_string(highestRemovable));
    // Each removable name reports only the first mod it collides with, because of the break.
    for (const sync::ModEntry& removable : m.removable.entries)
        for (const sync::ModEntry& mod : m.mods.entries)
            if (SameOnWindows(removable.name, mod.name)) {
                problems.push_back("[dellist] " + Utf8Name(removable.name) + ": also the mod " + Utf8Name(mod.name) +
                                   " (players would be offered to delete it)");
                break;
            }
    const long long highest = HighestNameKey(loaded.profile, L"modlist");
    if (m.mods.declaredCount != highest)
        problems.push_back("[modlist] Count=" + std::to_string(m.mods.declaredCount) + ", but the entries run to mod" +
                           std::to_string(highest));
    // Entries are numbered from 1 by their position in the parsed list.
    for (size_t i = 0; i < m.mods.entries.size(); ++i) {
        const sync::ModEntry& entry = m.mods.entries[i];
        const std::string where = "mod" + std::to_string(i + 1) + " (" + Utf8Name(entry.name) + ")";
        if (const std::string reason = RefusalReason(entry.name); !reason.empty())
            problems.push_back(where + ": " + reason);
        // A malformed size or hash is reported instead of "lacks", so each entry yields at most
        // one of these two messages.
        if (entry.expected.invalid)
            problems.push_back(where + ": its size or hash is malformed");
        else if (!entry.expected.Complete())
            problems.push_back(where + ": lacks its exact size or SHA-256");
    }
    for (const sync::ModEntry& entry : m.removable.entries)
        if (const std::string reason = RefusalReason(entry.name); !reason.empty())
            problems.push_back("[dellist] " + Utf8Name(entry.name) + ": " + reason);
    const std::pair<const char*, const sync::FileExpectation*> programs[] = {
        {kUpdateProgramName, &m.programs.updateProgram},
        {kForgeInstallerName, &m.programs.forgeInstaller},
        {kSettingsToolName, &m.programs.settingsTool}};
    // A program missing from [Update] altogether is accepted. One with only part of its size and
    // hash, or a malformed value, is refused.
    for (const auto& [name, expected] : programs)
        if (expected->invalid || (expected->Any() && !expected->Complete()))
            problems.push_back(std::string(name) + ": its size or hash in [Update] is missing or malformed");
    return problems;
}

// The signing journal beside the key file: "serial sha256" a line for every signed content.
std::string JournalPath(const std::string& keyPath) { return keyPath + ".signed"; }

// The content's hash that this key signed earlier under that serial, if another.
std::optional<std::string> SignedBefore(const std::string& journal, std::uint64_t serial, const std::string& hash) {
    // A missing or unreadable journal means no earlier signing is known, so nothing is refused.
    std::string bytes, error;
    if (!files::ReadWhole(journal, bytes, error)) return std::nullopt;
    std::istringstream lines(bytes);
    std::string serialText, signedHash;
    // Reads whitespace-separated pairs and returns the first hash under the same serial that
    // differs from this one. Signing identical content again returns nothing, so it is allowed.
    while (lines >> serialText >> signedHash)
        if (serialText == std::to_string(serial) && signedHash != hash) return signedHash;
    return std::nullopt;
}

// Resolves and loads the key, checks the key file's permissions, splits off the existing
// signatures, validates the content, consults the journal, signs, verifies, then writes. Nothing
// is written before the new signature verifies, and the journal is updated only after the manifest
// is written.
int RunSign(const ParsedArgs& args, Output& output) {
    const std::string path = args.positional[0];
    const Config config = FindConfig(args, {path});
    std::optional<std::string> keyPath = args.Value("key");
    // --key takes precedence over the configuration's PrivateKey.
    if (!keyPath) keyPath = config.privateKey;
    if (!keyPath) throw UsageError("--key KEYFILE is required (or PrivateKey in " + std::string(kConfigFileName) + ")");
    const crypto::KeyPair key = ReadKeyFile(*keyPath);
    RequirePrivateFile(*keyPath);
    std::string bytes, error;
    if (!files::ReadWhole(path, bytes, error)) throw Failure(path + ": cannot read the manifest (" + error + ")");
    // The content is everything before the signature lines; only it is parsed, hashed and signed.
    const sync::SignedParts parts = sync::SplitSignatures(bytes);
    if (parts.malformed)
        throw Failure(path + ": text follows its signature lines; write it anew with scan, then sign it");
    const LoadedManifest loaded = ParseManifest(std::string(parts.content), path);
    if (const std::vector<std::string> problems = Problems(loaded); !problems.empty()) {
        output.err << "quillsync-publish sign: " << path << " cannot be signed as it is; nothing changed:\n";
        for (const std::string& problem : problems) output.err << "  " << problem << "\n";
        output.err << "Write it with scan (which gives every entry its size and hash, and a serial), then sign it.\n";
        return kFailure;
    }

    // A final line end is added in the manifest's own encoding, so the appended signature line
    // starts on its own line. The signature covers exactly these bytes.
    const std::string content = sync::WithFinalLineEnd(parts.content, parts.utf16);
    const std::optional<crypto::Digest> digest = crypto::Sha256Of(content);
    const std::optional<std::string> keyId = sync::KeyIdOf(key.publicKey);
    if (!digest || !keyId) throw Failure(path + ": the SHA-256 could not be computed; nothing changed");
    const std::string contentHash = text::HexOf(digest->data(), digest->size());
    // Dereferencing the serial is valid because Problems already refused a manifest without one.
    if (SignedBefore(JournalPath(*keyPath), *loaded.manifest.serial, contentHash))
        throw Failure(path + ": serial " + std::to_string(*loaded.manifest.serial) +
                      " was already signed with this key over other content (" + JournalPath(*keyPath) +
                      "); a player who has that release would never get this one: write it anew with a higher "
                      "serial (scan --serial N), then sign it");
    const std::optional<crypto::Signature> signature = crypto::SignP256(key, *digest);
    if (!signature) throw Failure(*keyPath + ": the key pair does not sign (the file is damaged); make a new key");
    const sync::SignatureLine line{*keyId, *signature};
    std::string signedBytes = content;
    // With --add, earlier lines from other key ids are kept in their order, while a line from this
    // key is replaced. For lines from keys A and B signed again with B, A's line stays and B's is
    // new. Without --add, all earlier lines are dropped.
    if (args.Has("add")) {
        for (const sync::SignatureLine& kept : parts.lines)
            if (kept.keyId != line.keyId) signedBytes += sync::SignatureLineBytes(kept, parts.utf16);
    }
    signedBytes += sync::SignatureLineBytes(line, parts.utf16);
    // Verifies the assembled bytes with this key before writing. Because the replacement is
    // atomic, a failure anywhere leaves the original manifest.
    if (sync::VerifySignatures(signedBytes, {key.publicKey}) != sync::SignatureVerdict::Valid)
        throw Failure(path + ": the new signature does not verify; nothing changed");
    if (!files::ReplaceAtomically(path, signedBytes, error))
        throw Failure(path + ": cannot be written (" + error + "); nothing changed");
    {
        // The journal is rewritten whole with the new line appended, unless that exact line is
        // already present. A failure here is only a note, because the manifest is already signed
        // and written.
        std::string journal;
        files::ReadWhole(JournalPath(*keyPath), journal, error);
        const std::string entry = std::to_string(*loaded.manifest.serial) + " " + contentHash + "\n";
        if (journal.find(entry) == std::string::npos && !files::ReplaceAtomically(JournalPath(*keyPath), journal + entry, error))
            output.Note("note: " + JournalPath(*keyPath) + " cannot be written (" + error + ")");
    }
    // The signature count is taken from the bytes just written, so it includes the lines kept by
    // --add.
    const size_t count = sync::SplitSignatures(signedBytes).lines.size();
    output.out << "Signed " << path << " with key " << line.keyId << " (" << count
               << (count == 1 ? " signature" : " signatures") << ", serial " << *loaded.manifest.serial << ").\n";
    return kOk;
}

}  // namespace

// --key takes a value and --add does not; the manifest is the one positional argument.
const Command& SignCommand() {
    static const Command command{"sign", "sign a manifest with the operators' private key", kHelp,
                                 {{"key", true}, {"add", false}}, 1, 1, RunSign};
    return command;
}

}  // namespace qs::publish
