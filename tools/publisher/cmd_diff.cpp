// diff: what a release changed, between two manifests.
#include "changes.h"
#include "commands.h"
#include "manifest_file.h"

namespace qs::publish {

namespace {

// The help text printed for diff; its promise that the exit code reflects whether files changed is
// kept by the last line of RunDiff.
constexpr char kHelp[] =
    "Usage: quillsync-publish diff OLD NEW [--json]\n"
    "\n"
    "The release's changelog: the mods added, removed and changed (same name, other bytes) from\n"
    "manifest OLD to manifest NEW, the programs whose files changed, the removable files, the\n"
    "program version and the serial. Names are matched without regard to case. With --json the\n"
    "same as one JSON object. Exits with 1 when the files changed, 0 when they did not.\n";

// Loads both manifests, compares them and prints the changes as text or JSON. The serial check
// only warns on standard error: it changes neither the printed changes nor the exit code.
int RunDiff(const ParsedArgs& args, Output& output) {
    const LoadedManifest before = LoadManifest(args.positional[0]);
    const LoadedManifest after = LoadManifest(args.positional[1]);
    const Changes changes = CompareManifests(before.manifest, after.manifest);
    // Warns only when OLD has a serial and NEW has none or one that is not higher. With OLD 5, a
    // NEW of 5 or 4 warns and a NEW of 6 does not. When OLD has no serial there is nothing to
    // compare, so there is no warning.
    if (before.manifest.serial && (!after.manifest.serial || *after.manifest.serial <= *before.manifest.serial))
        output.err << "warning: the serial of " << args.positional[1] << " ("
                   << (after.manifest.serial ? std::to_string(*after.manifest.serial) : std::string("none"))
                   << ") is not higher than that of " << args.positional[0] << " (" << *before.manifest.serial
                   << "): players who have the first refuse the second (is the order OLD NEW?)\n";
    output.out << (args.Has("json") ? ChangesJson(changes) : ChangesText(changes));
    // kDifferences is returned whenever CompareManifests found anything, so a script can test the
    // exit code alone.
    return changes.Any() ? kDifferences : kOk;
}

}  // namespace

// The function-local static is built once, on the first call. "json" is registered as a flag
// without a value.
const Command& DiffCommand() {
    static const Command command{"diff", "show what a release changed between two manifests", kHelp, {{"json", false}},
                                 2, 2, RunDiff};
    return command;
}

}  // namespace qs::publish
