// public-key: the public key of a private key file, again.
#include "commands.h"
#include "key_file.h"
#include "sync/signature.h"

namespace qs::publish {

namespace {

// The help text printed for public-key.
constexpr char kHelp[] =
    "Usage: quillsync-publish public-key KEYFILE\n"
    "\n"
    "Prints the public key of the private key in KEYFILE (made by keygen), in the form that the\n"
    "program's build takes as QS_PUBLISHER_KEYS and that check and verify-remote take as --key.\n";

// Any failure to load KEYFILE comes from ReadKeyFile. Only the public half is printed, in the same
// form keygen prints, so a lost public key can be recovered from the private key file.
int RunPublicKey(const ParsedArgs& args, Output& output) {
    output.out << sync::PublicKeyText(ReadKeyFile(args.positional[0]).publicKey) << "\n";
    return kOk;
}

}  // namespace

// Exactly one positional argument (KEYFILE) and no options.
const Command& PublicKeyCommand() {
    static const Command command{"public-key", "print the public key of a private key file", kHelp, {}, 1, 1,
                                 RunPublicKey};
    return command;
}

}  // namespace qs::publish
