/*
 * Works out what changed between two manifests and renders the result as changelog text or JSON.
 * CompareManifests matches mod entries by case-folded name and uses only the first entry for each
 * folded name. It lists added entries in the new manifest's order and removed ones in the old
 * order, and pairs an entry as changed when its bytes or the exact spelling of its name differ.
 * The three program slots are compared field by field, and the removable lists are compared as
 * sets of folded names. ChangesText and ChangesJson both read only the finished Changes value.
 */
#include "changes.h"

#include <map>
#include <set>

#include "format.h"
#include "pack.h"
#include "sync/manifest_writer.h"
#include "util/text.h"

namespace qs::publish {

namespace {

// Compares the strongest evidence both entries carry. With two hashes they must match, and the
// byte counts must also agree if both are present, so equal hashes with 100 against 101 bytes
// count as different. Otherwise it compares exact byte counts, and failing that it falls back to
// sizeKb.
bool SameBytes(const sync::ModEntry& a, const sync::ModEntry& b) {
    const sync::FileExpectation &x = a.expected, &y = b.expected;
    if (x.sha256 && y.sha256) return *x.sha256 == *y.sha256 && (!x.bytes || !y.bytes || *x.bytes == *y.bytes);
    if (x.bytes && y.bytes) return *x.bytes == *y.bytes;
    return a.sizeKb == b.sizeKb;
}

// Compares the optionals as they are, so one side gaining or losing a hash or byte count counts as
// a change even when the other field matches.
bool SameProgram(const sync::FileExpectation& x, const sync::FileExpectation& y) {
    return x.bytes == y.bytes && x.sha256 == y.sha256;
}

std::string Kb(const sync::ModEntry& e) { return std::to_string(e.sizeKb) + " KB"; }

std::string JsonOptional(const std::optional<std::wstring>& text) {
    return text ? JsonString(text::EncodeUtf8(*text)) : "null";
}
std::string JsonOptional(const std::optional<std::uint64_t>& n) { return n ? std::to_string(*n) : "null"; }

// Absent size or hash fields come out as JSON null rather than being left out.
std::string JsonFile(const sync::ModEntry& e) {
    std::string out = "{\"name\":" + JsonString(Utf8Name(e.name)) + ",\"sizeKb\":" + std::to_string(e.sizeKb);
    out += ",\"bytes\":" + JsonOptional(e.expected.bytes);
    out += ",\"sha256\":" + (e.expected.sha256 ? JsonString(text::EncodeUtf8(sync::Sha256Text(*e.expected.sha256))) : "null");
    return out + "}";
}

template <typename T, typename F>
std::string JsonArray(const std::vector<T>& items, F each) {
    std::string out = "[";
    // Puts a comma before every item except the first, so an empty vector yields "[]".
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + each(items[i]);
    return out + "]";
}

}  // namespace

Changes CompareManifests(const sync::Manifest& before, const sync::Manifest& after) {
    Changes c;
    c.oldVersion = before.lastVersion;
    c.newVersion = after.lastVersion;
    c.oldSerial = before.serial;
    c.newSerial = after.serial;
    // try_emplace keeps the first entry for each folded name. The stored pointers refer into the
    // two manifests, which outlive this call.
    std::map<std::wstring, const sync::ModEntry*> old, now;
    for (const sync::ModEntry& e : before.mods.entries) old.try_emplace(text::FoldCase(e.name), &e);
    for (const sync::ModEntry& e : after.mods.entries) now.try_emplace(text::FoldCase(e.name), &e);
    std::set<std::wstring> seen;
    for (const sync::ModEntry& e : after.mods.entries) {
        const std::wstring folded = text::FoldCase(e.name);
        // Skips later entries whose folded name was already handled, so "A.jar" and "a.jar" in one
        // manifest are reported once.
        if (!seen.insert(folded).second) continue;
        auto it = old.find(folded);
        if (it == old.end())
            c.added.push_back(e);
        else if (!SameBytes(*it->second, e) || it->second->name != e.name)
            c.changed.emplace_back(*it->second, e);
    }
    // Reused for the old manifest so that duplicates there are likewise removed only once.
    seen.clear();
    for (const sync::ModEntry& e : before.mods.entries) {
        const std::wstring folded = text::FoldCase(e.name);
        if (seen.insert(folded).second && !now.count(folded)) c.removed.push_back(e);
    }
    const std::tuple<const char*, const sync::FileExpectation*, const sync::FileExpectation*> programs[] = {
        {kUpdateProgramName, &before.programs.updateProgram, &after.programs.updateProgram},
        {kForgeInstallerName, &before.programs.forgeInstaller, &after.programs.forgeInstaller},
        {kSettingsToolName, &before.programs.settingsTool, &after.programs.settingsTool}};
    for (const auto& [name, x, y] : programs) {
        // Both slots empty (Any() false on each side) yields no entry; only a slot present before
        // and after is compared by content.
        if (!x->Any() && y->Any()) c.programs.push_back({name, "added"});
        else if (x->Any() && !y->Any()) c.programs.push_back({name, "removed"});
        else if (x->Any() && !SameProgram(*x, *y)) c.programs.push_back({name, "changed"});
    }
    // Names are looked up folded but reported as written in their own manifest.
    std::set<std::wstring> oldRemovable, newRemovable;
    for (const sync::ModEntry& e : before.removable.entries) oldRemovable.insert(text::FoldCase(e.name));
    for (const sync::ModEntry& e : after.removable.entries) newRemovable.insert(text::FoldCase(e.name));
    for (const sync::ModEntry& e : after.removable.entries)
        if (!oldRemovable.count(text::FoldCase(e.name))) c.removableAdded.push_back(e.name);
    for (const sync::ModEntry& e : before.removable.entries)
        if (!newRemovable.count(text::FoldCase(e.name))) c.removableDropped.push_back(e.name);
    return c;
}

std::string ChangesText(const Changes& c) {
    auto version = [](const std::optional<std::wstring>& v) { return v ? text::EncodeUtf8(*v) : std::string("(none)"); };
    auto serial = [](const std::optional<std::uint64_t>& s) { return s ? std::to_string(*s) : std::string("(none)"); };
    std::string out;
    if (c.VersionChanged())
        out += "Program version: " + version(c.oldVersion) + " -> " + version(c.newVersion) + "\n";
    else
        out += "Program version: " + version(c.newVersion) + " (unchanged)\n";
    // The serial line is always printed. Any() ignores serials, so a change of serial alone still
    // ends with "No changes to the files."
    out += "Serial: " + serial(c.oldSerial) + " -> " + serial(c.newSerial) + "\n";
    if (!c.added.empty()) {
        out += "Added (" + std::to_string(c.added.size()) + "):\n";
        for (const auto& e : c.added) out += "  + " + Utf8Name(e.name) + " (" + Kb(e) + ")\n";
    }
    if (!c.removed.empty()) {
        out += "Removed (" + std::to_string(c.removed.size()) + "):\n";
        for (const auto& e : c.removed) out += "  - " + Utf8Name(e.name) + " (" + Kb(e) + ")\n";
    }
    if (!c.changed.empty()) {
        out += "Changed (" + std::to_string(c.changed.size()) + "):\n";
        for (const auto& [x, y] : c.changed) {
            out += "  * " + Utf8Name(y.name);
            // A changed entry is shown under its new name, with the old spelling added when only
            // the case or spelling differs.
            if (x.name != y.name) out += " (was " + Utf8Name(x.name) + ")";
            out += " (" + Kb(x) + " -> " + Kb(y) + ")\n";
        }
    }
    if (!c.programs.empty()) {
        out += "Programs:\n";
        for (const auto& p : c.programs) out += "  * " + p.name + " " + p.change + "\n";
    }
    if (!c.removableAdded.empty() || !c.removableDropped.empty()) {
        out += "Removable files:\n";
        for (const auto& n : c.removableAdded) out += "  + " + Utf8Name(n) + "\n";
        for (const auto& n : c.removableDropped) out += "  - " + Utf8Name(n) + "\n";
    }
    if (!c.Any()) out += "No changes to the files.\n";
    return out;
}

// Every key is always written, with null for absent versions or serials and [] for empty lists, so
// a reader never has to test whether a key exists.
std::string ChangesJson(const Changes& c) {
    auto names = [](const std::vector<std::wstring>& list) {
        return JsonArray(list, [](const std::wstring& n) { return JsonString(Utf8Name(n)); });
    };
    std::string out = "{";
    out += "\"version\":{\"old\":" + JsonOptional(c.oldVersion) + ",\"new\":" + JsonOptional(c.newVersion) + "},";
    out += "\"serial\":{\"old\":" + JsonOptional(c.oldSerial) + ",\"new\":" + JsonOptional(c.newSerial) + "},";
    out += "\"added\":" + JsonArray(c.added, JsonFile) + ",";
    out += "\"removed\":" + JsonArray(c.removed, JsonFile) + ",";
    out += "\"changed\":" + JsonArray(c.changed, [](const std::pair<sync::ModEntry, sync::ModEntry>& p) {
               return "{\"old\":" + JsonFile(p.first) + ",\"new\":" + JsonFile(p.second) + "}";
           }) + ",";
    out += "\"programs\":" + JsonArray(c.programs, [](const ProgramChange& p) {
               return "{\"name\":" + JsonString(p.name) + ",\"change\":" + JsonString(p.change) + "}";
           }) + ",";
    out += "\"removable\":{\"added\":" + names(c.removableAdded) + ",\"dropped\":" + names(c.removableDropped) + "}";
    return out + "}\n";
}

}  // namespace qs::publish
