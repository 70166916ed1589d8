// scan: the manifest written from the folder that the host serves.
#include <sstream>

#include "commands.h"
#include "config.h"
#include "files.h"
#include "format.h"
#include "manifest_file.h"
#include "mod_rules.h"
#include "name_rules.h"
#include "pack.h"
#include "sync/manifest_writer.h"
#include "util/text.h"
#include "version_resource.h"

namespace qs::publish {

namespace {

// The help text printed for scan; RunScan enforces each refusal it lists.
constexpr char kHelp[] =
    "Usage: quillsync-publish scan FOLDER --out MANIFEST [--version V] [--removable LIST] [--serial N]\n"
    "                              [--allow-empty] [--mirror URL]... [--json]\n"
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
    "                   (1 when there is none); at most 9007199254740992 (2^53)\n"
    "  --allow-empty    publish a release without any mod (refused otherwise: a folder scanned one\n"
    "                   level too deep has none)\n"
    "  --mirror URL     a mirror's base URL for the [mirrors] section (repeatable); by default the\n"
    "                   configuration's Mirrors\n"
    "  --json           the summary as one JSON object\n"
    "\n"
    "Every mod of the earlier manifest that is no mod any more (the old version of an updated mod)\n"
    "is added to the removable files, so that players' cleanup offers it; the summary names them.\n"
    "Only what the program takes is published: a mod is a .jar, .zip or .litemod file, not empty, a\n"
    ".jar or .zip a whole ZIP archive; Update.exe, Settingss.exe and the Forge installer are Windows\n"
    "programs. Hidden files (a leading dot), backups (~, .bak, .orig) and other files in mods3/ are\n"
    "refused by name unless FOLDER/.quillsyncignore (one glob a line, * and ?) passes over them.\n"
    "\n"
    "Entries are sorted by name without regard to case (UTF-16 code units, letters folded to lower\n"
    "case), names equal that way by their exact code units: the order players see in their log.\n"
    "The manifest is plain ASCII with CR LF when every name is, otherwise UTF-16LE with a byte-order\n"
    "mark (read alike on every Windows, whatever its code page). Names that the program would refuse\n"
    "(reserved device names, \"..\", separators, trailing dot or space, over 255 characters, two names\n"
    "differing only in case, a removable file that is also a mod) stop the scan: each is listed and\n"
    "nothing is written. The written manifest is unsigned: sign it next.\n";

// Returns the removable names from a list file. It reads the whole file, splits it into lines,
// trims each line at both ends and skips blank and "#" lines. For example, "  old.jar \r" yields
// "old.jar", while "   # note" is skipped. The kept text is decoded from UTF-8.
std::vector<std::wstring> ReadRemovableList(const std::string& path) {
    std::string bytes, error;
    if (!files::ReadWhole(path, bytes, error)) throw Failure(path + ": cannot read the removable list (" + error + ")");
    // Those three leading bytes, when present, are dropped so they do not become part of the first
    // name.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    std::vector<std::wstring> names;
    std::istringstream lines(bytes);
    std::string line;
    while (std::getline(lines, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        // A "#" counts as a comment only as the first non-blank character; "a#b.jar" is a name.
        if (start == std::string::npos || line[start] == '#') continue;
        names.push_back(text::DecodeUtf8(line.substr(start)));
    }
    return names;
}

// Serials stay exact as doubles in every tool that reads them, with room to count on.
constexpr std::uint64_t kHighestSerial = std::uint64_t{1} << 53;

// The text goes through text::ParseByteCount, and an empty result becomes a usage error. The 2^53
// cap is not checked here: RunScan applies it after choosing between the default and the given
// serial.
std::uint64_t ParseSerial(const std::string& value) {
    const std::optional<std::uint64_t> serial = text::ParseByteCount(text::DecodeUtf8(value));
    if (!serial) throw UsageError("--serial needs a whole number >= 0");
    return *serial;
}

// Converts a scanned program into its manifest entry (name, exact size, SHA-256); a program absent
// from the folder stays absent.
std::optional<sync::PublishedFile> Published(const std::optional<PackFile>& file) {
    if (!file) return std::nullopt;
    return sync::PublishedFile{file->name, file->bytes, file->sha256};
}

// Lists every collected refusal on standard error and returns kFailure. It is called before any
// write, so the file at --out is left as it was.
int Refuse(const Pack& pack, const std::string& out, Output& output) {
    output.err << "quillsync-publish scan: files that the program would refuse; nothing written to " << out << ":\n";
    for (const std::string& line : pack.refused) output.err << "  " << line << "\n";
    output.err << "Rename or remove these files (or fix the removable list, or name them in " << kIgnoreFileName
               << ") and scan again.\n";
    return kFailure;
}

// Works in two passes. The first scan skips hashing and validates names, the removable list, the
// version and the serial. Only then does a hashing scan run just before writing, so a folder that
// will be refused costs no hashing.
int RunScan(const ParsedArgs& args, Output& output) {
    const std::string folder = args.positional[0];
    const std::optional<std::string> out = args.Value("out");
    if (!out) throw UsageError("--out MANIFEST is required");

    // The manifest already at --out, if any, supplies the default removable list, the default
    // serial and the mods that turn into removable files.
    std::optional<LoadedManifest> previous = LoadManifestIfPresent(*out);
    Pack pack = ScanPack(folder, /*hash=*/false);

    // The removable list: the one given, or the earlier manifest's without the names that are mods
    // again; then every mod of the earlier manifest that is no longer one, so that players' cleanup
    // offers the old version of an updated mod.
    std::vector<std::wstring> removable;
    std::vector<std::wstring> removableAdded;
    // Compares with SameOnWindows, so "Mod.jar" and "mod.jar" count as the same mod.
    auto isMod = [&](const std::wstring& name) {
        for (const PackFile& mod : pack.mods)
            if (SameOnWindows(mod.name, name)) return true;
        return false;
    };
    // Captures removable by reference, so it also sees names appended after it was created,
    // including those appended in the loop at the end of this step.
    auto listed = [&](const std::wstring& name) {
        for (const std::wstring& r : removable)
            if (SameOnWindows(r, name)) return true;
        return false;
    };
    const bool givenList = args.Value("removable").has_value();
    // A given list replaces the earlier one entirely. Mods named in it are not dropped here; the
    // loop below refuses them.
    if (givenList) {
        removable = ReadRemovableList(*args.Value("removable"));
    } else if (previous) {
        // Earlier entries that are mods again are left out with a note, and names equal under
        // Windows comparison are kept once.
        for (const sync::ModEntry& entry : previous->manifest.removable.entries) {
            if (isMod(entry.name)) {
                output.Note("removable " + Utf8Name(entry.name) + " left out: it is a mod again");
                continue;
            }
            if (!listed(entry.name)) removable.push_back(entry.name);
        }
    }
    // Each removable name is checked for a refusal reason and for being a mod. The results join
    // the scan's own refusals and are all reported together.
    for (const std::wstring& name : removable) {
        if (const std::string reason = RefusalReason(name); !reason.empty())
            pack.refused.push_back("removable " + Utf8Name(name) + ": " + reason);
        if (isMod(name))
            pack.refused.push_back("removable " + Utf8Name(name) +
                                   ": also a mod in mods3/ (players would delete it after downloading it)");
    }
    // An earlier mod that is gone from mods3/, not already removable and has an acceptable name is
    // appended. If the earlier manifest had foo-1.0.jar and the folder now holds foo-1.1.jar,
    // foo-1.0.jar becomes removable and the summary names it. Earlier names with a refusal reason
    // are skipped here rather than refused.
    if (previous)
        for (const sync::ModEntry& entry : previous->manifest.mods.entries)
            if (!isMod(entry.name) && !listed(entry.name) && RefusalReason(entry.name).empty()) {
                removable.push_back(entry.name);
                removableAdded.push_back(entry.name);
            }
    // Skipped files are noted before the refusal check, so the notes appear even when the scan
    // stops.
    for (const std::string& note : pack.skipped) output.Note("skipped " + note);
    if (!pack.refused.empty()) return Refuse(pack, *out, output);

    // The version comes from the whole image of Update.exe, read only when that program is in the
    // folder.
    std::optional<std::string> resourceVersion;
    if (pack.updateProgram) {
        std::string image, error;
        if (!files::ReadWhole(pack.updateProgram->path, image, error))
            throw Failure(pack.updateProgram->path + ": cannot be read (" + error + ")");
        resourceVersion = ProgramFileVersion(image);
    }
    std::optional<std::string> version = args.Value("version");
    // When both exist, a given --version must equal the resource version exactly as text.
    if (version && resourceVersion && *version != *resourceVersion)
        throw Failure("--version " + *version + " differs from the version of " + pack.updateProgram->path + " (" +
                      *resourceVersion + "): players would download it at every start; publish the right " +
                      kUpdateProgramName + " or leave --version out");
    // Four cases result. With both present they are equal by now. With only one, it is used. With
    // Update.exe present but no version from either source, the scan fails. A version without
    // Update.exe also fails.
    if (!version) version = resourceVersion;
    if (pack.updateProgram && !version)
        throw Failure(pack.updateProgram->path + ": has no version resource; give its version with --version");
    if (!pack.updateProgram && version)
        throw Failure("--version " + *version + " without " + std::string(kUpdateProgramName) + " in " + folder +
                      ": players would look for it in vain at every start");

    // The serial defaults to 1, or to the earlier serial plus one. A given --serial overrides it
    // but may not be lower than the earlier serial, though equal is allowed. With an earlier
    // serial of 7, the default is 8, --serial 7 passes and --serial 6 is refused.
    std::uint64_t serial = 1;
    // An earlier serial that is not a whole number has no successor, so only an explicit --serial
    // lets the scan go on.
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
    // The cap applies to defaulted serials too: an earlier serial of exactly 2^53 gives 2^53 + 1,
    // which is refused.
    if (serial > kHighestSerial)
        throw Failure("serial " + std::to_string(serial) + " is above " + std::to_string(kHighestSerial) +
                      " (2^53): give a lower one with --serial N");

    // Rescanning with hashes replaces the first pack, and its refusals are checked again on the
    // files actually hashed.
    pack = ScanPack(folder, /*hash=*/true);
    if (!pack.refused.empty()) return Refuse(pack, *out, output);
    // An empty mods3/ is refused unless --allow-empty, since it usually means the wrong folder was
    // given.
    if (pack.mods.empty() && !args.Has("allow-empty"))
        throw Failure(folder + "/" + kModsFolder + ": no mod to publish; give the folder that holds " + kModsFolder +
                      "/ (or --allow-empty to publish a release without mods)");
    sync::ManifestContent content;
    if (version) content.lastVersion = text::DecodeUtf8(*version);
    content.serial = serial;
    content.updateProgram = Published(pack.updateProgram);
    content.forgeInstaller = Published(pack.forgeInstaller);
    content.settingsTool = Published(pack.settingsTool);
    // total sums only mod sizes and is used for the summary alone.
    std::uint64_t total = 0;
    for (const PackFile& mod : pack.mods) {
        content.mods.push_back({mod.name, mod.bytes, mod.sha256});
        total += mod.bytes;
    }
    content.removable = removable;
    std::vector<std::string> mirrors = args.All("mirror");
    // Mirrors on the command line replace the configuration's entirely. The configuration is
    // looked up only when none are given, searching from the folder and the output path.
    if (mirrors.empty()) mirrors = FindConfig(args, {folder, *out}).mirrors;
    // Each mirror loses its trailing slashes and must carry an http or https scheme, whether it
    // came from the command line or the configuration.
    for (std::string& mirror : mirrors) {
        while (!mirror.empty() && mirror.back() == '/') mirror.pop_back();
        if (mirror.compare(0, 7, "http://") != 0 && mirror.compare(0, 8, "https://") != 0)
            throw UsageError("--mirror " + mirror + ": a mirror's address must start with https:// (or http://)");
        content.mirrors.push_back(text::DecodeUtf8(mirror));
    }
    const std::string bytes = sync::WriteManifest(content);
    std::string error;
    // ReplaceAtomically leaves an earlier manifest whole if the write fails.
    if (!files::ReplaceAtomically(*out, bytes, error))
        throw Failure(*out + ": cannot be written (" + error + "); check the folder's permissions and free space");

    // The encoding reported is read back from the written bytes: those two leading bytes mean
    // UTF-16LE, and anything else is reported as ASCII.
    const bool utf16 = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
    int programs = 0;
    // Counts the programs present among the three, from 0 to 3.
    for (auto* p : {&pack.updateProgram, &pack.forgeInstaller, &pack.settingsTool}) programs += *p ? 1 : 0;
    std::vector<std::string> added;
    for (const std::wstring& name : removableAdded) added.push_back(Utf8Name(name));
    // JSON mode prints one object and returns. "signed" is always false because scan never signs.
    if (args.Has("json")) {
        output.out << "{\"manifest\":" << JsonString(*out) << ",\"mods\":" << pack.mods.size() << ",\"bytes\":" << total
                   << ",\"serial\":" << serial << ",\"lastversion\":" << (version ? JsonString(*version) : "null")
                   << ",\"programs\":" << programs << ",\"removable\":" << removable.size()
                   << ",\"removableAdded\":" << JsonStrings(added) << ",\"mirrors\":" << mirrors.size() << ",\"encoding\":\""
                   << (utf16 ? "UTF-16LE" : "ASCII") << "\",\"signed\":false}\n";
        return kOk;
    }
    // The text summary lists the removable files added from earlier mods by name, after the count
    // that already includes them.
    output.out << "Wrote " << *out << ": " << Plural(pack.mods.size(), "mod", "mods") << " (" << Mebibytes(total)
               << "), serial " << serial;
    if (version) output.out << ", lastversion " << *version;
    output.out << ", " << Plural(programs, "program", "programs") << ", " << removable.size() << " removable";
    if (!mirrors.empty()) output.out << ", " << Plural(mirrors.size(), "mirror", "mirrors");
    if (!added.empty()) {
        output.out << " (" << added.size() << " added:";
        for (size_t i = 0; i < added.size(); ++i) output.out << (i ? ", " : " ") << added[i];
        output.out << ")";
    }
    output.out << ", " << (utf16 ? "UTF-16LE" : "ASCII") << ". Unsigned: sign it next.\n";
    return kOk;
}

}  // namespace

// Only --allow-empty and --json are flags; every other option takes a value.
const Command& ScanCommand() {
    static const Command command{"scan",
                                 "write the manifest from the folder the host serves",
                                 kHelp,
                                 {{"out", true}, {"version", true}, {"removable", true}, {"serial", true}, {"allow-empty", false}, {"json", false}, {"mirror", true, true}},
                                 1,
                                 1,
                                 RunScan};
    return command;
}

}  // namespace qs::publish
