/*
 * Builds the Pack for a distribution folder: lists the mods folder, sorts the accepted mods in
 * published order, finds the three programs at the top of the folder, and, with hash set, fills in
 * sizes and SHA-256 digests. Entries go to one of three lists: skipped holds what is left out by
 * design (ignored entries, folders, a missing mods folder), refused holds problems, and mods holds
 * what will be published. Name refusals drop an entry from mods; case clashes and content refusals
 * are recorded while the files stay in mods.
 */
#include "pack.h"

#include <algorithm>

#include "files.h"
#include "hashing.h"
#include "mod_rules.h"
#include "name_rules.h"
#include "tool.h"
#include "util/text.h"

namespace qs::publish {

std::string Utf8Name(const std::wstring& name) { return text::EncodeUtf8(name); }

Pack ScanPack(const std::string& folder, bool hash) {
    if (files::KindOf(folder) != files::Kind::Folder)
        throw Failure(folder + ": no such folder (give the folder that the host serves as the distribution base)");
    Pack pack;
    const std::string modsFolder = files::Join(folder, kModsFolder);
    if (files::KindOf(modsFolder) != files::Kind::Folder) {
        pack.skipped.push_back(std::string(kModsFolder) + "/: no such folder, so no mods (the program fetches mods from there)");
    } else {
        const IgnoreList ignore = IgnoreList::Load(files::Join(folder, kIgnoreFileName));
        std::string error;
        const auto entries = files::ListFolder(modsFolder, error);
        if (!entries) throw Failure(modsFolder + ": cannot be listed (" + error + ")");
        for (const files::FolderEntry& entry : *entries) {
            // The ignore file is consulted first, so it can pass over a folder, or a file that
            // would otherwise be refused.
            if (ignore.Matches(entry.name)) {
                pack.skipped.push_back(std::string(kModsFolder) + "/" + entry.name + ": matched by " + kIgnoreFileName);
                continue;
            }
            if (entry.kind == files::Kind::Folder) {
                pack.skipped.push_back(std::string(kModsFolder) + "/" + entry.name +
                                       ": a folder (the program fetches files from mods3/ alone)");
                continue;
            }
            PackFile file;
            file.name = text::DecodeUtf8(entry.name);
            file.path = files::Join(modsFolder, entry.name);
            // The decoded name must be a valid file name before the mod-kind rules see the UTF-8
            // name.
            if (const std::string reason = RefusalReason(file.name); !reason.empty()) {
                pack.refused.push_back(std::string(kModsFolder) + "/" + entry.name + ": " + reason);
                continue;
            }
            if (const std::string reason = ModNameRefusal(entry.name); !reason.empty()) {
                pack.refused.push_back(std::string(kModsFolder) + "/" + entry.name + ": " + reason +
                                       " (remove it, or name it in " + kIgnoreFileName + ")");
                continue;
            }
            pack.mods.push_back(std::move(file));
        }
    }
    std::sort(pack.mods.begin(), pack.mods.end(),
              [](const PackFile& a, const PackFile& b) { return PublishedBefore(a.name, b.name); });
    // Names that differ only in case fold alike and so sort next to each other, which makes a
    // neighbour check enough; three such names give two reports.
    for (size_t i = 1; i < pack.mods.size(); ++i)
        if (SameOnWindows(pack.mods[i - 1].name, pack.mods[i].name))
            pack.refused.push_back(std::string(kModsFolder) + "/" + Utf8Name(pack.mods[i - 1].name) + " and " +
                                   Utf8Name(pack.mods[i].name) + ": names that differ only in case (one file on Windows)");

    auto program = [&](const char* name) -> std::optional<PackFile> {
        const std::string path = files::Join(folder, name);
        if (files::KindOf(path) != files::Kind::File) return std::nullopt;
        // bytes stays 0 and the digest stays default until hashing fills them in.
        return PackFile{text::DecodeUtf8(name), path, 0, {}};
    };
    pack.updateProgram = program(kUpdateProgramName);
    pack.forgeInstaller = program(kForgeInstallerName);
    pack.settingsTool = program(kSettingsToolName);

    if (hash) {
        // All paths are hashed in one call in this order, mods first and then whichever programs
        // exist in the fixed order below; the index i walks hashes in the same order, so the
        // collecting and consuming loops must stay in step.
        std::vector<std::string> paths;
        for (const PackFile& mod : pack.mods) paths.push_back(mod.path);
        for (auto* p : {&pack.updateProgram, &pack.forgeInstaller, &pack.settingsTool})
            if (*p) paths.push_back((*p)->path);
        const std::vector<FileHash> hashes = HashFiles(paths);
        size_t i = 0;
        for (PackFile& mod : pack.mods) {
            if (const std::string reason = ModContentRefusal(mod.name, hashes[i]); !reason.empty())
                pack.refused.push_back(std::string(kModsFolder) + "/" + Utf8Name(mod.name) + ": " + reason);
            mod.bytes = hashes[i].bytes;
            mod.sha256 = hashes[i++].sha256;
        }
        for (auto* p : {&pack.updateProgram, &pack.forgeInstaller, &pack.settingsTool})
            if (*p) {
                if (const std::string reason = ProgramContentRefusal(hashes[i]); !reason.empty())
                    pack.refused.push_back(Utf8Name((*p)->name) + ": " + reason);
                (*p)->bytes = hashes[i].bytes;
                (*p)->sha256 = hashes[i++].sha256;
            }
    }
    return pack;
}

}  // namespace qs::publish
