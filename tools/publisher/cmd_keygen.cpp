// keygen: a new key pair for signing manifests.
#include "commands.h"
#include "files.h"
#include "key_file.h"
#include "sync/signature.h"

namespace qs::publish {

namespace {

// The help text printed for keygen.
constexpr char kHelp[] =
    "Usage: quillsync-publish keygen --out KEYFILE\n"
    "\n"
    "Makes a new ECDSA P-256 key pair. The private key goes to KEYFILE, readable by its owner alone\n"
    "(an existing file is never overwritten); keep it off the file host, on the machine where you\n"
    "sign. The public key is printed as the last line: give it to the program's build as\n"
    "QS_PUBLISHER_KEYS (several keys separated by commas) and to check and verify-remote as --key.\n";

// Checks the target name before generating, so a refused name costs no key. The private key is
// written only through CreatePrivateFile, which keeps the file readable by its owner.
int RunKeygen(const ParsedArgs& args, Output& output) {
    const std::optional<std::string> out = args.Value("out");
    if (!out) throw UsageError("--out KEYFILE is required");
    if (files::KindOf(*out) != files::Kind::Missing)
        throw Failure(*out + ": already exists and is never overwritten; choose another file name");
    // An empty result means generation failed; the check comes before any file is created.
    const std::optional<crypto::KeyPair> pair = crypto::GenerateP256();
    if (!pair) throw Failure("the system's random source or key generator failed; nothing written");
    std::string error;
    if (!files::CreatePrivateFile(*out, KeyFileText(*pair), error))
        throw Failure(*out + ": cannot be created (" + error + "); nothing written");
    // With quiet, only the public key line reaches standard output, so a script can capture it
    // whole. Otherwise a label line comes first and the key is still the last line.
    if (!output.quiet) {
        // The key id is optional, so the note reads "unknown" rather than failing after the key
        // file is already written.
        output.out << "Private key written to " << *out << " (key id " << sync::KeyIdOf(pair->publicKey).value_or("unknown")
                   << "). Public key (QS_PUBLISHER_KEYS):\n";
    }
    output.out << sync::PublicKeyText(pair->publicKey) << "\n";
    return kOk;
}

}  // namespace

// Takes no positional arguments; --out carries a value.
const Command& KeygenCommand() {
    static const Command command{"keygen", "make a new signing key pair", kHelp, {{"out", true}}, 0, 0, RunKeygen};
    return command;
}

}  // namespace qs::publish
