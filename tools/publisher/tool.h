#pragma once
// The publisher tool's entry: the command line taken apart and handed to one command.
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qs::publish {

enum ExitCode { kOk = 0, kDifferences = 1, kFailure = 2 };

// Where a command writes: the result on out, everything else (errors, notes, progress) on err.
struct Output {
    std::ostream& out;
    std::ostream& err;
    bool quiet = false;     // no notes and no progress: the one-line result and errors
    bool terminal = false;  // err is a terminal: progress may redraw one line
    void Note(const std::string& text) const {
        if (!quiet) err << text << "\n";
    }
};

// A failure that ends the command with exit code 2; its text names the file and what to do.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs the tool with these arguments (the program's name left out); returns the exit code.
int RunTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal);

}  // namespace qs::publish
