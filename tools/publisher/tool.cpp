/*
 * Runs the command-line tool. RunTool picks a command from AllCommands, adds the options every
 * command shares, parses the remaining arguments and calls the command's run. The Output it passes
 * bundles both streams, the quiet flag and the terminal flag. Usage errors and other exceptions go
 * to err with the command's name and return kFailure.
 */
#include "tool.h"

#include <exception>

#include "commands.h"

namespace qs::publish {

namespace {

// Printed by --version.
constexpr char kToolVersion[] = "1.2.6.2";

const std::vector<const Command*>& AllCommands() {
    // The order here is the order of the help listing.
    static const std::vector<const Command*> commands = {&KeygenCommand(), &PublicKeyCommand(), &ScanCommand(), &SignCommand(),
                                                         &CheckCommand(),  &DiffCommand(), &VerifyRemoteCommand(),
                                                         &InitCommand(),   &ServeCommand()};
    return commands;
}

void ToolHelp(std::ostream& to) {
    to << "Usage: quillsync-publish COMMAND [OPTIONS] ARGUMENTS\n"
          "\n"
          "Publishes the Quillsync manifest (\"Update\") of the files a server's host serves, signs it\n"
          "and checks what players will get.\n"
          "\n"
          "Commands:\n";
    for (const Command* command : AllCommands()) {
        std::string name = command->name;
        // Padded, or cut, to 15 characters so the summaries line up in one column.
        name.resize(15, ' ');
        to << "  " << name << command->summary << "\n";
    }
    to << "\n"
          "quillsync-publish help COMMAND (or COMMAND --help) shows a command's usage; --version the tool's.\n"
          "Every command takes --quiet (the result line alone, no notes or progress on stderr) and\n"
          "--config FILE (else quillsync-publish.ini beside or above the release folder, or here).\n"
          "Exit codes: 0 all well, 1 differences found, 2 wrong usage or a file or host that failed.\n"
          "The result goes to standard output; errors, notes and progress to standard error.\n";
}

}  // namespace

int RunTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal) {
    if (args.empty()) {
        err << "quillsync-publish: no command given; see quillsync-publish --help\n";
        return kFailure;
    }
    // Version and help are recognised only as the first argument; after a command they are that
    // command's options.
    if (args[0] == "--version" || args[0] == "version") {
        out << "quillsync-publish " << kToolVersion << "\n";
        return kOk;
    }
    const bool helpAsked = args[0] == "--help" || args[0] == "-h" || args[0] == "help";
    // With help, the command is the second argument, e.g. "help sign" shows sign's usage.
    const std::string wanted = helpAsked ? (args.size() > 1 ? args[1] : "") : args[0];
    if (helpAsked && wanted.empty()) {
        ToolHelp(out);
        return kOk;
    }
    const Command* command = nullptr;
    for (const Command* c : AllCommands())
        if (wanted == c->name) command = c;
    if (!command) {
        err << "quillsync-publish: unknown command \"" << wanted << "\"; see quillsync-publish --help\n";
        return kFailure;
    }
    if (helpAsked) {
        out << command->help;
        return kOk;
    }
    // Every command also takes --help, --quiet and --config, appended here so commands need not
    // declare them.
    std::vector<OptionSpec> specs = command->options;
    specs.push_back({"help", false});
    specs.push_back({"quiet", false});
    specs.push_back({"config", true});
    try {
        const ParsedArgs parsed = ParseArgs(std::vector<std::string>(args.begin() + 1, args.end()), specs);
        // --help is honoured only once the arguments parse, and before the count of positional
        // arguments is checked.
        if (parsed.Has("help")) {
            out << command->help;
            return kOk;
        }
        if (parsed.positional.size() < command->minPositional || parsed.positional.size() > command->maxPositional)
            throw UsageError(parsed.positional.size() < command->minPositional ? "too few arguments"
                                                                                : "too many arguments");
        Output output{out, err, parsed.Has("quiet"), terminal};
        return command->run(parsed, output);
    } catch (const UsageError& e) {
        err << "quillsync-publish " << command->name << ": " << e.what() << " (see quillsync-publish help "
            << command->name << ")\n";
        return kFailure;
    } catch (const std::exception& e) {
        err << "quillsync-publish " << command->name << ": " << e.what() << "\n";
        return kFailure;
    }
}

}  // namespace qs::publish
