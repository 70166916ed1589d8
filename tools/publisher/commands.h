#pragma once
// The tool's commands. Each lives in a file of its own and describes itself here.
#include <string>
#include <vector>

#include "options.h"
#include "tool.h"

namespace qs::publish {

struct Command {
    const char* name;
    const char* summary;  // one line in the tool's help
    const char* help;     // the command's own --help, usage first
    std::vector<OptionSpec> options;  // besides --help and --quiet
    size_t minPositional;
    size_t maxPositional;
    int (*run)(const ParsedArgs& args, Output& output);
};

const Command& KeygenCommand();
const Command& PublicKeyCommand();
const Command& ScanCommand();
const Command& SignCommand();
const Command& CheckCommand();
const Command& DiffCommand();
const Command& VerifyRemoteCommand();
const Command& InitCommand();
const Command& ServeCommand();

}  // namespace qs::publish
