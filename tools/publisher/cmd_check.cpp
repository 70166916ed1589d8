// check: the manifest compared with the folder it describes, before it is published.
#include "commands.h"
#include "config.h"
#include "format.h"
#include "drift.h"
#include "files.h"
#include "key_file.h"
#include "signature_report.h"
#include "version_resource.h"

namespace qs::publish {

namespace {

constexpr char kHelp[] =
    "Usage: quillsync-publish check FOLDER MANIFEST [--key PUBLICKEY] [--unsigned] [--json]\n"
    "\n"
    "Reads every file in FOLDER again and compares it with MANIFEST: each entry's file present with\n"
    "its exact size and SHA-256, no file of FOLDER/mods3/ left out, Count matching the entries,\n"
    "the programs' sizes and hashes, lastversion matching Update.exe. With --key (a public key as\n"
    "keygen prints it, a file holding one, or the private key file) the signature must verify too.\n"
    "Prints each difference on a line of its own (\"<kind>: <file>: <detail>\") and exits with 1 when\n"
    "there is any, so a stale manifest is caught before players see it. The key defaults to the\n"
    "configuration's PublicKeys; with no key known it says \"signature NOT checked\" and an unsigned\n"
    "manifest counts as a difference unless --unsigned is given. --json: one JSON object.\n";

// Findings are gathered in a fixed order (refused files, then manifest drift, then signature
// findings), and that order is the order they are printed in.
int RunCheck(const ParsedArgs& args, Output& output) {
    const std::string folder = args.positional[0], path = args.positional[1];
    const Config config = FindConfig(args, {folder, path});
    std::vector<crypto::PublicKey> keys;
    // Keys stay empty when no key is given or configured, which is what makes the output say the
    // signature was not checked.
    if (const std::optional<std::string> key = PublicKeysOf(args, config)) keys = TrustedKeys(*key);
    const LoadedManifest loaded = LoadManifest(path);
    // Hashing is requested so that FindDrift can compare exact sizes and SHA-256 values, not just
    // names.
    const Pack pack = ScanPack(folder, /*hash=*/true);
    std::optional<std::string> updateVersion;
    if (pack.updateProgram) {
        std::string image, error;
        // If Update.exe cannot be read, updateVersion stays empty and is handed to FindDrift that
        // way.
        if (files::ReadWhole(pack.updateProgram->path, image, error)) updateVersion = ProgramFileVersion(image);
    }
    std::vector<Drift> drift;
    for (const std::string& refused : pack.refused) {
        const size_t colon = refused.find(": ");
        // Each refused entry has the form "file: reason" and is split at its first ": " into the
        // file and the detail of the drift line.
        drift.push_back({"unsafe", refused.substr(0, colon), refused.substr(colon + 2) + " (the program refuses it)"});
    }
    for (Drift& d : FindDrift(pack, loaded, updateVersion)) drift.push_back(std::move(d));
    // The --unsigned flag is passed on so that SignatureFindings can decide whether a missing
    // signature counts as a difference.
    for (Drift& d : SignatureFindings(loaded, keys, args.Has("unsigned"), output)) drift.push_back(std::move(d));
    // In JSON mode the exit code follows the same rule as the text mode: 1 (kDifferences) whenever
    // any finding exists.
    if (args.Has("json")) {
        output.out << "{\"manifest\":" << JsonString(path) << ",\"folder\":" << JsonString(folder)
                   << ",\"mods\":" << pack.mods.size() << ",\"serial\":"
                   << (loaded.manifest.serial ? std::to_string(*loaded.manifest.serial) : "null")
                   << ",\"signature\":\"" << (keys.empty() ? "not checked" : "checked")
                   << "\",\"ok\":" << (drift.empty() ? "true" : "false") << ",\"differences\":" << DriftJson(drift)
                   << "}\n";
        return drift.empty() ? kOk : kDifferences;
    }
    for (const Drift& d : drift) output.out << d.Line() << "\n";
    if (!drift.empty()) {
        output.out << Plural(drift.size(), "difference", "differences") << " between " << path << " and " << folder
                   << "\n";
        return kDifferences;
    }
    // Reached only with no findings. When no key was available it still reports OK, but says the
    // signature was not checked.
    output.out << "OK: " << path << " matches " << folder << " (" << Plural(pack.mods.size(), "mod", "mods")
               << (keys.empty() ? ", signature NOT checked" : ", signature valid") << ").\n";
    return kOk;
}

}  // namespace

const Command& CheckCommand() {
    // Built once as a function-local static. The command takes exactly two positional arguments
    // (folder and manifest), --key takes a value, and --unsigned and --json are plain flags.
    static const Command command{"check", "compare a manifest with the folder it describes", kHelp, {{"key", true}, {"unsigned", false}, {"json", false}}, 2,
                                 2, RunCheck};
    return command;
}

}  // namespace qs::publish
