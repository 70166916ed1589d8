#pragma once
// What a downloaded file must look like before it is stored under its name.
#include <cstdint>
#include <string>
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

// The whole check over a file on disk (its head and tail are read); Foreign when it cannot be read.
ContentVerdict CheckFileContent(ContentRule rule, const std::wstring& path);
// The same over an open file (readable); its file position is left anywhere.
ContentVerdict CheckFileContent(ContentRule rule, void* file);

}  // namespace qs::net
