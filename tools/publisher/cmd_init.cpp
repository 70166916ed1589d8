// init: the configuration beside the release folder, so that no command needs its URL and keys retyped.
#include "commands.h"
#include "config.h"
#include "files.h"
#include "key_file.h"
#include "sync/signature.h"

namespace qs::publish {

namespace {

// The help text printed for init; it describes what later commands read from the written file.
constexpr char kHelp[] =
    "Usage: quillsync-publish init FOLDER --base-url URL [--key PUBLICKEY] [--private-key KEYFILE]\n"
    "                              [--mirror URL]...\n"
    "\n"
    "Writes quillsync-publish.ini in FOLDER's parent folder (never over an existing one): the host's\n"
    "base URL, the public keys that check and verify-remote check signatures with, the path of the\n"
    "private key file that sign uses (never the key itself) and the mirrors that scan writes into\n"
    "the manifest. Every command finds it beside or above the folder or manifest it is given (or in\n"
    "the current folder, or where --config says); options on the command line override it.\n"
    "Without a public key, check and verify-remote say \"signature NOT checked\" on every run.\n";

// Validates every option before touching the disk and writes the file once. Every failure throws
// before anything exists at the target path.
int RunInit(const ParsedArgs& args, Output& output) {
    const std::string folder = args.positional[0];
    // The folder must exist, because the configuration goes into its parent and other commands
    // search beside or above it.
    if (files::KindOf(folder) != files::Kind::Folder) throw Failure(folder + ": no such folder (give the release folder)");
    Config config;
    config.baseUrl = args.Value("base-url");
    if (!config.baseUrl) throw UsageError("--base-url URL is required");
    // Only the scheme prefix is checked; the rest of the URL is taken as given.
    if (config.baseUrl->compare(0, 7, "http://") != 0 && config.baseUrl->compare(0, 8, "https://") != 0)
        throw UsageError("--base-url must start with https:// (or http://)");
    while (config.baseUrl->back() == '/') config.baseUrl->pop_back();
    // The key text is stored exactly as given. TrustedKeys is called only so that its failure
    // stops init; its result is discarded.
    if (std::optional<std::string> key = args.Value("key")) {
        TrustedKeys(*key);  // a typo stops here, not at every later run
        config.publicKeys = *key;
    }
    if (std::optional<std::string> privateKey = args.Value("private-key")) {
        // Loading the key file proves that it is readable as a key. When no --key was given, the
        // public key derived from it fills PublicKeys, so a configuration made with --private-key
        // alone still lets check and verify-remote verify signatures.
        const crypto::KeyPair pair = ReadKeyFile(*privateKey);
        if (!config.publicKeys) config.publicKeys = sync::PublicKeyText(pair.publicKey);
        config.privateKey = *privateKey;
    }
    // Every --mirror given is kept in order; none given leaves the list empty.
    config.mirrors = args.All("mirror");
    const std::string path = files::Join(files::FolderOf(folder), kConfigFileName);
    std::string error;
    // Any existing entry at the path is refused, not only a file. ReplaceAtomically on its own
    // would overwrite, so this check must stay before the write.
    if (files::KindOf(path) != files::Kind::Missing)
        throw Failure(path + ": already exists and is never overwritten; edit it, or remove it and init again");
    if (!files::ReplaceAtomically(path, ConfigText(config), error))
        throw Failure(path + ": cannot be written (" + error + ")");
    // The summary says whether signatures will be checked, since a configuration without
    // PublicKeys silently disables that.
    output.out << "Wrote " << path << " (base URL " << *config.baseUrl << ", "
               << (config.publicKeys ? "public key given" : "no public key: signatures NOT checked") << ").\n";
    return kOk;
}

}  // namespace

const Command& InitCommand() {
    static const Command command{"init", "write quillsync-publish.ini beside the release folder", kHelp,
                                 {{"base-url", true}, {"key", true}, {"private-key", true}, {"mirror", true, true}},
                                 1, 1, RunInit};
    return command;
}

}  // namespace qs::publish
