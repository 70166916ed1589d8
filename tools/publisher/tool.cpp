#include "tool.h"

#include <exception>

#include "commands.h"

namespace qs::publish {

namespace {

const std::vector<const Command*>& AllCommands() {
    static const std::vector<const Command*> commands = {&KeygenCommand(), &PublicKeyCommand(), &ScanCommand(), &SignCommand(),
                                                         &CheckCommand(),  &DiffCommand(), &VerifyRemoteCommand()};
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
        name.resize(15, ' ');
        to << "  " << name << command->summary << "\n";
    }
    to << "\n"
          "Every command takes --help (its own usage) and --quiet (no notes or progress on stderr).\n"
          "Exit codes: 0 all well, 1 differences found, 2 wrong usage or a file or host that failed.\n"
          "The result goes to standard output; errors, notes and progress to standard error.\n";
}

}  // namespace

int RunTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal) {
    if (args.empty()) {
        ToolHelp(err);
        return kFailure;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        ToolHelp(out);
        return kOk;
    }
    const Command* command = nullptr;
    for (const Command* c : AllCommands())
        if (args[0] == c->name) command = c;
    if (!command) {
        err << "quillsync-publish: unknown command \"" << args[0] << "\"; see quillsync-publish --help\n";
        return kFailure;
    }
    std::vector<OptionSpec> specs = command->options;
    specs.push_back({"help", false});
    specs.push_back({"quiet", false});
    try {
        const ParsedArgs parsed = ParseArgs(std::vector<std::string>(args.begin() + 1, args.end()), specs);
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
        err << "quillsync-publish " << command->name << ": " << e.what() << "\n\n" << command->help;
        return kFailure;
    } catch (const Failure& e) {
        err << "quillsync-publish " << command->name << ": " << e.what() << "\n";
        return kFailure;
    } catch (const std::exception& e) {
        err << "quillsync-publish " << command->name << ": " << e.what() << "\n";
        return kFailure;
    }
}

}  // namespace qs::publish
