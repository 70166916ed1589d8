// sign: the operators' signature line appended to a manifest.
#include "commands.h"
#include "files.h"
#include "key_file.h"
#include "manifest_file.h"
#include "name_rules.h"
#include "pack.h"
#include "sync/signature.h"

namespace qs::publish {

namespace {

constexpr char kHelp[] =
    "Usage: quillsync-publish sign --key KEYFILE MANIFEST [--add]\n"
    "\n"
    "Signs MANIFEST with the private key in KEYFILE (made by keygen): a line\n"
    "\";signature <key id> <signature>\" at its end, over every byte before it. Signature lines\n"
    "already there are replaced; with --add the new one is added to them (a release signed by an\n"
    "old and a new key while players' programs change keys). A manifest that the program would not\n"
    "accept as signed is refused and left unchanged: an entry without its exact size and SHA-256\n"
    "(mod<N>bytes, mod<N>sha256), an empty or unsafe name, a Count that does not match the entries,\n"
    "or no serial. Sign on a machine that is not the file host, then upload the signed manifest.\n";

std::vector<std::string> Problems(const LoadedManifest& loaded) {
    std::vector<std::string> problems;
    const sync::Manifest& m = loaded.manifest;
    if (!m.serial) problems.push_back(m.serialInvalid ? "[Update] serial is no whole number" : "[Update] has no serial");
    const long long highest = HighestNameKey(loaded.profile, L"modlist");
    if (m.mods.declaredCount != highest)
        problems.push_back("[modlist] Count=" + std::to_string(m.mods.declaredCount) + ", but the entries run to mod" +
                           std::to_string(highest));
    for (size_t i = 0; i < m.mods.entries.size(); ++i) {
        const sync::ModEntry& entry = m.mods.entries[i];
        const std::string where = "mod" + std::to_string(i + 1) + " (" + Utf8Name(entry.name) + ")";
        if (const std::string reason = RefusalReason(entry.name); !reason.empty())
            problems.push_back(where + ": " + reason);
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
    for (const auto& [name, expected] : programs)
        if (expected->invalid || (expected->Any() && !expected->Complete()))
            problems.push_back(std::string(name) + ": its size or hash in [Update] is missing or malformed");
    return problems;
}

int RunSign(const ParsedArgs& args, Output& output) {
    const std::optional<std::string> keyPath = args.Value("key");
    if (!keyPath) throw UsageError("--key KEYFILE is required");
    const crypto::KeyPair key = ReadKeyFile(*keyPath);
    const std::string path = args.positional[0];
    std::string bytes, error;
    if (!files::ReadWhole(path, bytes, error)) throw Failure(path + ": cannot read the manifest (" + error + ")");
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

    const std::string content = sync::WithFinalLineEnd(parts.content, parts.utf16);
    const std::optional<crypto::Digest> digest = crypto::Sha256Of(content);
    const std::optional<std::string> keyId = sync::KeyIdOf(key.publicKey);
    if (!digest || !keyId) throw Failure(path + ": the SHA-256 could not be computed; nothing changed");
    const std::optional<crypto::Signature> signature = crypto::SignP256(key, *digest);
    if (!signature) throw Failure(*keyPath + ": the key pair does not sign (the file is damaged); make a new key");
    const sync::SignatureLine line{*keyId, *signature};
    std::string signedBytes = content;
    if (args.Has("add")) {
        for (const sync::SignatureLine& kept : parts.lines)
            if (kept.keyId != line.keyId) signedBytes += sync::SignatureLineBytes(kept, parts.utf16);
    }
    signedBytes += sync::SignatureLineBytes(line, parts.utf16);
    if (sync::VerifySignatures(signedBytes, {key.publicKey}) != sync::SignatureVerdict::Valid)
        throw Failure(path + ": the new signature does not verify; nothing changed");
    if (!files::ReplaceAtomically(path, signedBytes, error))
        throw Failure(path + ": cannot be written (" + error + "); nothing changed");
    if (!output.quiet) {
        const size_t count = sync::SplitSignatures(signedBytes).lines.size();
        output.out << "Signed " << path << " with key " << line.keyId << " (" << count
                   << (count == 1 ? " signature" : " signatures") << ", serial " << *loaded.manifest.serial << ").\n";
    }
    return kOk;
}

}  // namespace

const Command& SignCommand() {
    static const Command command{"sign", "sign a manifest with the operators' private key", kHelp,
                                 {{"key", true}, {"add", false}}, 1, 1, RunSign};
    return command;
}

}  // namespace qs::publish
