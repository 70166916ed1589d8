#pragma once
// The kinds of content a file stored under a name must have, judged from its first and last
// bytes. No platform header: the publisher tool refuses what the program would refuse with it.
#include <cstdint>
#include <string_view>

namespace qs::net {

enum class ContentRule {
    Any,         // no rule (the manifest)
    ZipArchive,  // a whole ZIP archive (mods: .jar, .zip)
    Executable,  // a Windows program (starts with "MZ")
};

// The rule for a file stored under this name: .jar and .zip are archives, .exe programs.
ContentRule RuleForName(std::wstring_view fileName);

enum class ContentVerdict {
    Whole,      // fits its rule
    CutShort,   // the start of the right kind of file whose end is missing
    Foreign,    // another kind of content altogether (a web page, an error text)
};

// A file of `size` bytes: `head` holds its first bytes (at least 4 when the file has them),
// `tail` its last min(size, kZipTailBytes) bytes.
constexpr std::uint64_t kZipTailBytes = 65557;  // the end record (22) and the longest comment
ContentVerdict CheckContent(ContentRule rule, std::string_view head, std::string_view tail, std::uint64_t size);

}  // namespace qs::net
