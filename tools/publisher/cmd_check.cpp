// check: the manifest compared with the folder it describes, before it is published.
#include "commands.h"
#include "drift.h"
#include "files.h"
#include "key_file.h"
#include "signature_report.h"
#include "version_resource.h"

namespace qs::publish {

namespace {

constexpr char kHelp[] =
    "Usage: quillsync-publish check FOLDER MANIFEST [--key PUBLICKEY]\n"
    "\n"
    "Reads every file in FOLDER again and compares it with MANIFEST: each entry's file present with\n"
    "its exact size and SHA-256, no file of FOLDER/mods3/ left out, Count matching the entries,\n"
    "the programs' sizes and hashes, lastversion matching Update.exe. With --key (a public key as\n"
    "keygen prints it, a file holding one, or the private key file) the signature must verify too.\n"
    "Prints each difference on a line of its own (\"<kind>: <file>: <detail>\") and exits with 1 when\n"
    "there is any, so a stale manifest is caught before players see it.\n";

int RunCheck(const ParsedArgs& args, Output& output) {
    const std::string folder = args.positional[0], path = args.positional[1];
    std::vector<crypto::PublicKey> keys;
    if (const std::optional<std::string> key = args.Value("key")) keys = TrustedKeys(*key);
    const LoadedManifest loaded = LoadManifest(path);
    const Pack pack = ScanPack(folder, /*hash=*/true);
    std::optional<std::string> updateVersion;
    if (pack.updateProgram) {
        std::string image, error;
        if (files::ReadWhole(pack.updateProgram->path, image, error)) updateVersion = ProgramFileVersion(image);
    }
    std::vector<Drift> drift;
    for (const std::string& refused : pack.refused) {
        const size_t colon = refused.find(": ");
        drift.push_back({"unsafe", refused.substr(0, colon), refused.substr(colon + 2) + " (the program refuses it)"});
    }
    for (Drift& d : FindDrift(pack, loaded, updateVersion)) drift.push_back(std::move(d));
    if (!keys.empty())
        for (Drift& d : SignatureDrift(loaded, keys)) drift.push_back(std::move(d));
    for (const Drift& d : drift) output.out << d.Line() << "\n";
    if (!drift.empty()) {
        output.Note(std::to_string(drift.size()) + (drift.size() == 1 ? " difference" : " differences") + " between " +
                    path + " and " + folder);
        return kDifferences;
    }
    if (!output.quiet)
        output.out << "OK: " << path << " matches " << folder << " (" << pack.mods.size() << " mods"
                   << (keys.empty() ? "" : ", signature valid") << ").\n";
    return kOk;
}

}  // namespace

const Command& CheckCommand() {
    static const Command command{"check", "compare a manifest with the folder it describes", kHelp, {{"key", true}}, 2,
                                 2, RunCheck};
    return command;
}

}  // namespace qs::publish
