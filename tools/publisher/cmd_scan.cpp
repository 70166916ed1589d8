// scan: the manifest written from the folder that the host serves.
#include <sstream>

#include "commands.h"
#include "files.h"
#include "manifest_file.h"
#include "name_rules.h"
#include "pack.h"
#include "sync/manifest_writer.h"
#include "util/text.h"
#include "version_resource.h"

namespace qs::publish {

namespace {

constexpr char kHelp[] =
    "Usage: quillsync-publish scan FOLDER --out MANIFEST [--version V] [--removable LIST] [--serial N]\n"
    "\n"
    "Writes the manifest for the folder that the host serves: every file in FOLDER/mods3/ with its\n"
    "size in KB, exact size and SHA-256, and Update.exe, Settingss.exe and\n"
    "forge-1.12.2-14.23.2.2629-installer-win.exe at FOLDER's top where present.\n"
    "\n"
    "  --out MANIFEST   the manifest to write (the host serves it as \"Update\", e.g. FOLDER/Update);\n"
    "                   an earlier manifest there is replaced atomically\n"
    "  --version V      lastversion; by default the file version of Update.exe's version resource\n"
    "                   (a different V is refused: players would update at every start)\n"
    "  --removable LIST the [dellist]: a UTF-8 text file, one file name a line (blank lines and\n"
    "                   lines starting with # are skipped); by default the earlier manifest's\n"
    "  --serial N       the publication's serial; by default one more than the earlier manifest's\n"
    "                   (1 when there is none)\n"
    "\n"
    "Entries are sorted by name without regard to case (UTF-16 code units, letters folded to lower\n"
    "case), names equal that way by their exact code units: the order players see in their log.\n"
    "The manifest is written in code page 1251 with CR LF when every name fits in it, otherwise in\n"
    "UTF-16LE with a byte-order mark. Names that the program would refuse (reserved device names,\n"
    "\"..\", separators, trailing dot or space, over 255 characters, two names differing only in\n"
    "case, a removable file that is also a mod) stop the scan: each is listed and nothing is written.\n"
    "The written manifest is unsigned: sign it next.\n";

std::vector<std::wstring> ReadRemovableList(const std::string& path) {
    std::string bytes, error;
    if (!files::ReadWhole(path, bytes, error)) throw Failure(path + ": cannot read the removable list (" + error + ")");
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    std::vector<std::wstring> names;
    std::istringstream lines(bytes);
    std::string line;
    while (std::getline(lines, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        names.push_back(text::DecodeUtf8(line.substr(start)));
    }
    return names;
}

std::uint64_t ParseSerial(const std::string& value) {
    const std::optional<std::uint64_t> serial = text::ParseByteCount(text::DecodeUtf8(value));
    if (!serial) throw UsageError("--serial needs a whole number >= 0");
    return *serial;
}

std::optional<sync::PublishedFile> Published(const std::optional<PackFile>& file) {
    if (!file) return std::nullopt;
    return sync::PublishedFile{file->name, file->bytes, file->sha256};
}

std::string Megabytes(std::uint64_t bytes) {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(1);
    s << bytes / 1048576.0 << " MB";
    return s.str();
}

int RunScan(const ParsedArgs& args, Output& output) {
    const std::string folder = args.positional[0];
    const std::optional<std::string> out = args.Value("out");
    if (!out) throw UsageError("--out MANIFEST is required");

    std::optional<LoadedManifest> previous = LoadManifestIfPresent(*out);
    Pack pack = ScanPack(folder, /*hash=*/false);

    std::vector<std::wstring> removable;
    if (const std::optional<std::string> list = args.Value("removable")) {
        removable = ReadRemovableList(*list);
    } else if (previous) {
        for (const sync::ModEntry& entry : previous->manifest.removable.entries) removable.push_back(entry.name);
    }
    for (const std::wstring& name : removable) {
        if (const std::string reason = RefusalReason(name); !reason.empty())
            pack.refused.push_back("removable " + Utf8Name(name) + ": " + reason);
        for (const PackFile& mod : pack.mods)
            if (SameOnWindows(mod.name, name))
                pack.refused.push_back("removable " + Utf8Name(name) +
                                       ": also a mod in mods3/ (players would delete it after downloading it)");
    }
    for (const std::string& note : pack.skipped) output.Note("skipped " + note);
    if (!pack.refused.empty()) {
        output.err << "quillsync-publish scan: names that the program would refuse; nothing written to " << *out << ":\n";
        for (const std::string& line : pack.refused) output.err << "  " << line << "\n";
        output.err << "Rename or remove these files (or fix the removable list) and scan again.\n";
        return kFailure;
    }

    std::optional<std::string> resourceVersion;
    if (pack.updateProgram) {
        std::string image, error;
        if (!files::ReadWhole(pack.updateProgram->path, image, error))
            throw Failure(pack.updateProgram->path + ": cannot be read (" + error + ")");
        resourceVersion = ProgramFileVersion(image);
    }
    std::optional<std::string> version = args.Value("version");
    if (version && resourceVersion && *version != *resourceVersion)
        throw Failure("--version " + *version + " differs from the version of " + pack.updateProgram->path + " (" +
                      *resourceVersion + "): players would download it at every start; publish the right " +
                      kUpdateProgramName + " or leave --version out");
    if (!version) version = resourceVersion;
    if (pack.updateProgram && !version)
        throw Failure(pack.updateProgram->path + ": has no version resource; give its version with --version");
    if (!pack.updateProgram && version)
        throw Failure("--version " + *version + " without " + std::string(kUpdateProgramName) + " in " + folder +
                      ": players would look for it in vain at every start");

    std::uint64_t serial = 1;
    if (previous && previous->manifest.serialInvalid && !args.Has("serial"))
        throw Failure(*out + ": its serial is no whole number; give the next one with --serial N");
    if (previous && previous->manifest.serial) serial = *previous->manifest.serial + 1;
    if (const std::optional<std::string> given = args.Value("serial")) {
        const std::uint64_t wanted = ParseSerial(*given);
        if (previous && previous->manifest.serial && wanted < *previous->manifest.serial)
            throw Failure("--serial " + *given + " is lower than the serial of " + *out + " (" +
                          std::to_string(*previous->manifest.serial) + "): players who have that one would refuse it");
        serial = wanted;
    }

    pack = ScanPack(folder, /*hash=*/true);
    sync::ManifestContent content;
    if (version) content.lastVersion = text::DecodeUtf8(*version);
    content.serial = serial;
    content.updateProgram = Published(pack.updateProgram);
    content.forgeInstaller = Published(pack.forgeInstaller);
    content.settingsTool = Published(pack.settingsTool);
    std::uint64_t total = 0;
    for (const PackFile& mod : pack.mods) {
        content.mods.push_back({mod.name, mod.bytes, mod.sha256});
        total += mod.bytes;
    }
    content.removable = removable;
    const std::string bytes = sync::WriteManifest(content);
    std::string error;
    if (!files::ReplaceAtomically(*out, bytes, error))
        throw Failure(*out + ": cannot be written (" + error + "); check the folder's permissions and free space");

    if (!output.quiet) {
        const bool utf16 = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
        output.out << "Wrote " << *out << ": " << pack.mods.size() << " mods (" << Megabytes(total) << "), serial "
                   << serial;
        if (version) output.out << ", lastversion " << *version;
        int programs = 0;
        for (auto* p : {&pack.updateProgram, &pack.forgeInstaller, &pack.settingsTool}) programs += *p ? 1 : 0;
        output.out << ", " << programs << (programs == 1 ? " program" : " programs") << ", " << removable.size()
                   << " removable, " << (utf16 ? "UTF-16LE" : "code page 1251") << ". Unsigned: sign it next.\n";
    }
    return kOk;
}

}  // namespace

const Command& ScanCommand() {
    static const Command command{"scan",
                                 "write the manifest from the folder the host serves",
                                 kHelp,
                                 {{"out", true}, {"version", true}, {"removable", true}, {"serial", true}},
                                 1,
                                 1,
                                 RunScan};
    return command;
}

}  // namespace qs::publish
