// The version resource read from a Windows program, and the command line's conventions.
#include <gtest/gtest.h>

#include "publish_test_support.h"
#include "version_resource.h"

namespace qs::publish::test {
namespace {

TEST(VersionResource, ReadsTheProgramsFileVersion) {
    // QS_VERSION_FIXTURE names a Windows build of the program; when it is empty or the file is
    // absent, the test is skipped instead of failing.
    const std::string fixture = QS_VERSION_FIXTURE;
    if (fixture.empty() || !Exists(fixture)) GTEST_SKIP() << "no Windows build of the program to read a version from";
    const std::string image = Bytes(fixture);
    EXPECT_EQ(ProgramFileVersion(image), "1.2.6.2");
    // Cut anywhere, the image gives its version or none, and is never read past its end.
    for (size_t size = 0; size < image.size(); size += 4099) {
        const std::optional<std::string> version = ProgramFileVersion(std::string_view(image).substr(0, size));
        EXPECT_TRUE(!version || *version == "1.2.6.2") << size;
    }
    EXPECT_EQ(ProgramFileVersion(std::string_view(image).substr(0, 0x400)), std::nullopt) << "headers alone";
}

TEST(VersionResource, NoneInWhatIsNoProgram) {
    // An empty image, a bare MZ signature, plain text, and a script that holds the version as
    // text: none of these is a program, so the version must not come from searching the text.
    for (const char* bytes : {"", "MZ", "not a program at all", "#!/bin/sh\necho 1.2.6.2\n"})
        EXPECT_EQ(ProgramFileVersion(bytes), std::nullopt) << bytes;
}

TEST(CommandLine, FollowsTheToolsConventions) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int code;
        const char* onStdout;  // a text that stdout holds, or nullptr for an empty stdout
        const char* onStderr;
        // When set, this text must be absent from stderr, and stderr must then be exactly one
        // line.
        const char* notOnStderr = nullptr;
    };
    // Help and --version exit with 0, and every usage error exits with 2 and leaves stdout empty.
    const Row rows[] = {
        {"the tool's help", {"--help"}, 0, "verify-remote", nullptr},
        {"a command's help", {"scan", "--help"}, 0, "Usage: quillsync-publish scan", nullptr},
        {"help with a command", {"help", "scan"}, 0, "Usage: quillsync-publish scan", nullptr},
        {"help of a command that is none", {"help", "publish"}, 2, nullptr, "unknown command \"publish\""},
        {"the version", {"--version"}, 0, "quillsync-publish 1.2.6.2\n", nullptr},
        {"no command", {}, 2, nullptr, "see quillsync-publish --help", "Usage:"},
        {"a usage error is one line", {"scan", "dist"}, 2, nullptr, "(see quillsync-publish help scan)\n", "Usage:"},
        {"an unknown command", {"publish"}, 2, nullptr, "unknown command \"publish\""},
        {"an unknown option", {"scan", "dist", "--out", "x", "--fast"}, 2, nullptr, "unknown option --fast"},
        {"a missing required option", {"scan", "dist"}, 2, nullptr, "--out MANIFEST is required"},
        {"an option without its value", {"sign", "Update", "--key"}, 2, nullptr, "--key needs a value"},
        {"too many arguments", {"diff", "a", "b", "c"}, 2, nullptr, "too many arguments"},
        {"a folder that is not there", {"check", "no-such-folder", "no-such-manifest"}, 2, nullptr, "no-such-manifest"},
        {"a host address without a scheme", {"verify-remote", "files.example.org"}, 2, nullptr, "https://"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RunResult r = RunPublish(row.args);
        EXPECT_EQ(r.code, row.code);
        if (row.onStdout) {
            EXPECT_NE(r.out.find(row.onStdout), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out, "");
        }
        if (row.onStderr) {
            EXPECT_NE(r.err.find(row.onStderr), std::string::npos) << r.err;
        }
        if (row.notOnStderr) {
            EXPECT_EQ(r.err.find(row.notOnStderr), std::string::npos) << r.err;
            // The first newline must be the last character, so stderr is one terminated line.
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        }
    }
}

}  // namespace
}  // namespace qs::publish::test
