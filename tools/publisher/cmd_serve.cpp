// serve: the release folder on a local host, to synchronise a test program before uploading.
#include <iostream>

#include "commands.h"
#include "files.h"
#include "preview_host.h"

namespace qs::publish {

namespace {

// The help text printed for serve.
constexpr char kHelp[] =
    "Usage: quillsync-publish serve FOLDER [--port N]\n"
    "\n"
    "Serves FOLDER at http://127.0.0.1:N (8000 by default; 0 picks a free port) as the real host\n"
    "will: GET and HEAD, byte ranges, ETag and Last-Modified, FOLDER/Update as \"/Update\", every file\n"
    "read afresh on each request (scan and sign again while it runs). Build a test program with\n"
    "QS_DISTRIBUTION_BASE_URL set to the printed base URL and synchronise it before anything is\n"
    "uploaded. A line per request goes to standard error; Ctrl+C stops it.\n";

// Checks the folder, parses the port, starts the host and blocks in Run. The summary line is
// printed only after Start succeeds, so the port it shows is the one really bound.
int RunServe(const ParsedArgs& args, Output& output) {
    const std::string folder = args.positional[0];
    if (files::KindOf(folder) != files::Kind::Folder) throw Failure(folder + ": no such folder (give the release folder)");
    int port = 8000;
    if (const std::optional<std::string> given = args.Value("port")) {
        // The text is validated before stoi: digits only and at most five of them, so stoi cannot
        // throw or overflow. "70000" passes the length test but fails the 65535 bound; "", "-1"
        // and "80a" fail the digit test. 0 is allowed.
        if (given->empty() || given->size() > 5 || given->find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(*given) > 65535)
            throw UsageError("--port needs a number from 0 to 65535");
        port = std::stoi(*given);
    }
    // With quiet, an empty std::function is passed. Otherwise each request line goes to standard
    // error, and endl flushes it at once. The lambda captures output by reference, which holds
    // because host lives only in this frame.
    PreviewHost host(folder, output.quiet ? std::function<void(const std::string&)>()
                                          : [&output](const std::string& line) { output.err << line << std::endl; });
    std::string error;
    // The host's own error text is extended with the hint, since a failed Start is typically a
    // port already in use.
    if (!host.Start(port, error)) throw Failure(error + "; choose another with --port N");
    // Port() is the port actually bound, which differs from the requested one when 0 was given.
    output.out << "Serving " << folder << " at http://127.0.0.1:" << host.Port()
               << " (the base URL for a test program's QS_DISTRIBUTION_BASE_URL); Ctrl+C stops.\n";
    // Flushed before Run blocks, so the base URL appears at once even when standard output is
    // piped.
    output.out.flush();
    // Run returns only when the host stops.
    host.Run();
    return kOk;
}

}  // namespace

const Command& ServeCommand() {
    static const Command command{"serve", "serve the release folder locally as the host will", kHelp,
                                 {{"port", true}}, 1, 1, RunServe};
    return command;
}

}  // namespace qs::publish
