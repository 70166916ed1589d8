// quillsync-publish: the server operators' tool for the manifest (see tool.h).
#include <iostream>
#include <string>
#include <vector>

#include "files.h"
#include "tool.h"

#ifdef _WIN32
#include <windows.h>

#include "util/text.h"

int wmain(int argc, wchar_t** argv) {
    // Names and messages are UTF-8 on the console as in a pipe.
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(qs::text::EncodeUtf8(argv[i]));
    return qs::publish::RunTool(args, std::cout, std::cerr, qs::publish::files::IsTerminal(2));
}
#else
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return qs::publish::RunTool(args, std::cout, std::cerr, qs::publish::files::IsTerminal(2));
}
#endif
