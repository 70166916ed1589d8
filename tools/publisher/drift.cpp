/*
 * Compares a local release folder, read as a Pack, with its manifest and lists each disagreement
 * as a Drift with a kind, a file and a detail. FindDrift checks the mod entries against the
 * folder's files by case-folded name, then the three programs, the update program's version and
 * the [dellist] entries. CompareFile holds the shared size-and-hash rules, and Described gives the
 * text that verify-remote also uses. DriftJson serialises the findings for --json output.
 */
#include "drift.h"

#include <map>

#include "format.h"
#include "name_rules.h"
#include "sync/manifest_writer.h"
#include "util/text.h"

namespace qs::publish {

namespace {

std::string Hex(const crypto::Digest& d) { return text::HexOf(d.data(), d.size()); }

// Lists only what is given: "1024 bytes, sha256 …", a hash alone, or "" when neither is present.
std::string Expected(const sync::FileExpectation& e) {
    std::string s;
    if (e.bytes) s += std::to_string(*e.bytes) + " bytes";
    if (e.sha256) s += std::string(s.empty() ? "" : ", ") + "sha256 " + Hex(*e.sha256);
    return s;
}

// Compares one file with what the manifest says of it.
void CompareFile(std::vector<Drift>& out, const std::string& shown, const sync::FileExpectation& expected,
                 const PackFile* file) {
    if (!file) {
        out.push_back({"missing", shown, "in the manifest, not in the folder"});
        return;
    }
    // A malformed expectation ends the checks for this file; none of the tests below are
    // meaningful for it.
    if (expected.invalid) {
        out.push_back({"invalid", shown, "the manifest's size or hash is malformed (the program skips the entry)"});
        return;
    }
    // An incomplete expectation is noted but still compared, so one file can produce both
    // "unverified" and "changed".
    if (!expected.Complete())
        out.push_back({"unverified", shown, "the manifest gives no exact size or SHA-256 for it"});
    // With no size and no hash there is nothing to compare, so no "changed" finding is possible.
    if (expected.Any() && !expected.Matches(file->bytes, file->sha256))
        out.push_back({"changed", shown, "the folder's file has " + Described(file->bytes, file->sha256) +
                                             "; the manifest says " + Expected(expected)});
}

}  // namespace

std::string Described(std::uint64_t bytes, const crypto::Digest& sha256) {
    return std::to_string(bytes) + " bytes, sha256 " + Hex(sha256);
}

std::vector<Drift> FindDrift(const Pack& pack, const LoadedManifest& loaded, const std::optional<std::string>& updateVersion) {
    std::vector<Drift> out;
    const sync::Manifest& m = loaded.manifest;
    const long long highest = HighestNameKey(loaded.profile, L"modlist");
    // Count= is compared with the highest mod number present: Count=3 with entries up to mod5 is
    // reported, along with how many entries the program actually reads.
    if (m.mods.declaredCount != highest)
        out.push_back({"count", "[modlist]", "Count=" + std::to_string(m.mods.declaredCount) +
                                                  ", but the entries run to mod" + std::to_string(highest) +
                                                  " (the program reads " + std::to_string(m.mods.count) + ")"});

    // Names are case-folded on both sides, so a file differing only in case still pairs with its
    // entry and is reported as "case" rather than as missing plus extra.
    std::map<std::wstring, const PackFile*> onDisk;  // by folded name
    for (const PackFile& mod : pack.mods) onDisk[text::FoldCase(mod.name)] = &mod;
    std::map<std::wstring, size_t> listed;  // folded name -> entry number
    for (size_t i = 0; i < m.mods.entries.size(); ++i) {
        const sync::ModEntry& entry = m.mods.entries[i];
        const std::string shown = std::string(kModsFolder) + "/" + Utf8Name(entry.name);
        if (const std::string reason = RefusalReason(entry.name); !reason.empty()) {
            out.push_back({"unsafe", "mod" + std::to_string(i + 1), "\"" + Utf8Name(entry.name) + "\": " + reason});
            continue;
        }
        const std::wstring folded = text::FoldCase(entry.name);
        // The first entry for a folded name wins. A later duplicate is reported with both entry
        // numbers and skipped.
        if (auto [it, inserted] = listed.try_emplace(folded, i + 1); !inserted) {
            out.push_back({"duplicate", shown, "listed as mod" + std::to_string(it->second) + " and mod" +
                                                   std::to_string(i + 1)});
            continue;
        }
        auto found = onDisk.find(folded);
        const PackFile* file = found == onDisk.end() ? nullptr : found->second;
        if (file && file->name != entry.name)
            out.push_back({"case", shown, "the folder's file is " + Utf8Name(file->name) +
                                              " (a host that tells case apart would not find it)"});
        CompareFile(out, shown, entry.expected, file);
        // The entry's sizeKb must equal the file's byte count after KbRounded.
        if (file && entry.sizeKb != sync::KbRounded(static_cast<std::int64_t>(file->bytes)))
            out.push_back({"size", shown, "mod" + std::to_string(i + 1) + "size=" + std::to_string(entry.sizeKb) +
                                              ", the file's size is " +
                                              std::to_string(sync::KbRounded(static_cast<std::int64_t>(file->bytes))) +
                                              " KB"});
    }
    // Folder files that no entry names are "extra". Unsafe entries never reach listed, so a file
    // matching one is counted here too.
    for (const PackFile& mod : pack.mods)
        if (!listed.count(text::FoldCase(mod.name)))
            out.push_back({"extra", std::string(kModsFolder) + "/" + Utf8Name(mod.name),
                           "in the folder, not in the manifest (" + Described(mod.bytes, mod.sha256) + ")"});

    const std::tuple<const char*, const sync::FileExpectation*, const std::optional<PackFile>*> programs[] = {
        {kUpdateProgramName, &m.programs.updateProgram, &pack.updateProgram},
        {kForgeInstallerName, &m.programs.forgeInstaller, &pack.forgeInstaller},
        {kSettingsToolName, &m.programs.settingsTool, &pack.settingsTool}};
    for (const auto& [name, expected, file] : programs) {
        // With no expectation and no file, nothing is reported. A file with no expectation is
        // "extra".
        if (!expected->Any() && !expected->invalid) {
            if (*file) out.push_back({"extra", name, "in the folder, but the manifest gives no size or hash for it"});
            continue;
        }
        CompareFile(out, name, *expected, *file ? &**file : nullptr);
    }
    // A version mismatch is reported only when both the file's version and lastversion are known.
    if (updateVersion && m.lastVersion && text::EncodeUtf8(*m.lastVersion) != *updateVersion)
        out.push_back({"version", kUpdateProgramName, "lastversion=" + text::EncodeUtf8(*m.lastVersion) +
                                                          ", but the file's version is " + *updateVersion +
                                                          " (players would update at every start)"});
    if (pack.updateProgram && !m.lastVersion)
        out.push_back({"version", kUpdateProgramName, "in the folder, but the manifest has no lastversion"});

    // Each [dellist] entry must have a safe name and must not also be a listed mod.
    for (const sync::ModEntry& entry : m.removable.entries) {
        if (const std::string reason = RefusalReason(entry.name); !reason.empty())
            out.push_back({"unsafe", "[dellist]", "\"" + Utf8Name(entry.name) + "\": " + reason});
        else if (listed.count(text::FoldCase(entry.name)))
            out.push_back({"removable", std::string(kModsFolder) + "/" + Utf8Name(entry.name),
                           "also a mod (players would delete it after downloading it)"});
    }
    return out;
}

std::string DriftJson(const std::vector<Drift>& drift) {
    std::string out = "[";
    // out holds only "[" until the first object is added, so the size test puts commas only
    // between objects.
    for (const Drift& d : drift)
        out += (out.size() > 1 ? "," : "") + std::string("{\"kind\":") + JsonString(d.kind) +
               ",\"file\":" + JsonString(d.file) + ",\"detail\":" + JsonString(d.detail) + "}";
    return out + "]";
}

}  // namespace qs::publish
