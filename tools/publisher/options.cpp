/*
 * Splits a command line by the given specs into positional arguments, single values, flags and
 * repeated values. It throws UsageError for an unknown option, a flag given a value, a missing
 * value, or a single-value option given twice.
 */
#include "options.h"

namespace qs::publish {

ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs) {
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Anything not starting with "--", a lone "-x" included, is positional, as is every
        // argument after "--".
        if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            parsed.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& s : specs)
            if (s.name == name) spec = &s;
        if (!spec) throw UsageError("unknown option --" + name);
        if (!spec->takesValue) {
            if (eq != std::string::npos) throw UsageError("--" + name + " takes no value");
            parsed.flags.insert(name);
            continue;
        }
        std::string value;
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else {
            if (i + 1 >= args.size()) throw UsageError("--" + name + " needs a value");
            // The next argument is taken as the value even when it starts with "--"; "--out="
            // gives an empty value.
            value = args[++i];
        }
        if (spec->repeatable) {
            parsed.repeated[name].push_back(value);
            continue;
        }
        if (parsed.values.count(name)) throw UsageError("--" + name + " is given twice");
        parsed.values[name] = value;
    }
    return parsed;
}

}  // namespace qs::publish
