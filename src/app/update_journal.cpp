/*
 * Writes the self-update's swap journal and its held-back version as small text files of one
 * "[section]" and key=value lines, and reads them back. JournalText and HoldText produce the text,
 * ParseJournal and ParseHold accept only text of exactly that shape, and anything else counts as
 * no journal or no hold. ReadWhole and WriteFileAtomically carry the bytes to and from disk,
 * retrying briefly while another process holds the file. DecideRecovery maps a journal's step, the
 * starting copy's role and whether a trial still runs to the action a start takes.
 */
#include "app/update_journal.h"

#include <map>

#include "util/files.h"
#include "util/handles.h"
#include "util/strings.h"
#include "util/text.h"

namespace qs {

namespace {

// One table serves both directions: StepName writes a step's key and StepNamed looks one up, so a
// name added here is both written and accepted.
constexpr std::pair<SwapStep, const char*> kStepNames[] = {
    {SwapStep::Place, "place"}, {SwapStep::Name, "name"},     {SwapStep::Trial, "trial"},
    {SwapStep::Proved, "proved"}, {SwapStep::Failed, "failed"},
};

// Returns an empty text for a step missing from kStepNames.
std::string StepName(SwapStep step) {
    for (const auto& [s, name] : kStepNames)
        if (s == step) return name;
    return {};
}

std::string StampText(const ProcessStamp& stamp) {
    // Example: id 4120 and created 77 give "4120/77", which ParseStamp reads back.
    return std::to_string(stamp.id) + "/" + std::to_string(stamp.created);
}

std::optional<ProcessStamp> ParseStamp(std::string_view text) {
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto id = text::ParseByteCount(Utf8ToWide(text.substr(0, slash)));
    const auto created = text::ParseByteCount(Utf8ToWide(text.substr(slash + 1)));
    // The id must fit a DWORD, since a process id is 32 bits; the created part is taken as parsed.
    if (!id || !created || *id > 0xFFFFFFFFu) return std::nullopt;
    return ProcessStamp{static_cast<DWORD>(*id), *created};
}

// "[section]" followed by key=value lines; nullopt when a line is neither or a key repeats.
std::optional<std::map<std::string, std::string>> ParseSection(std::string_view text, std::string_view section) {
    std::map<std::string, std::string> values;
    bool headerSeen = false;
    // Lines end in CRLF, and a last line without one is still read; a lone LF stays inside the
    // line and is refused below as a control character.
    while (!text.empty()) {
        size_t end = text.find("\r\n");
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
        if (line.empty()) continue;
        // The first non-empty line must be exactly the header, such as "[Swap]"; any other line
        // before it refuses the whole text.
        if (!headerSeen) {
            if (line.size() != section.size() + 2 || line.front() != '[' || line.back() != ']' ||
                line.substr(1, section.size()) != section)
                return std::nullopt;
            headerSeen = true;
            continue;
        }
        // Splits at the first '=', so "reason=a=b" gives key "reason" and value "a=b"; an empty
        // key is refused, an empty value is allowed.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) return std::nullopt;
        for (char c : line)
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
        // A repeated key would leave two values for one name, so the text is refused rather than
        // letting one win.
        if (!values.emplace(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1))).second) return std::nullopt;
    }
    // Empty text, or only blank lines, has no header and so yields nothing; that is how
    // ReadWhole's empty result ends as no journal.
    if (!headerSeen) return std::nullopt;
    return values;
}

// A bare file name: something, and no separator or drive.
bool IsBareName(const std::wstring& name) {
    // Refuses separators, a drive colon and the "." and ".." entries, so the name denotes a file
    // directly inside one folder.
    return !name.empty() && name.find_first_of(L"\\/:") == std::wstring::npos && name != L"." && name != L"..";
}

}  // namespace

std::optional<SwapStep> StepNamed(std::string_view name) {
    for (const auto& [s, text] : kStepNames)
        if (name == text) return s;
    return std::nullopt;
}

// Keys are written in one fixed order; ParseJournal does not depend on the order, only on all
// twelve being present.
std::string JournalText(const SwapJournal& j) {
    std::string text = "[Swap]\r\n";
    const auto add = [&](const char* key, const std::string& value) { text += std::string(key) + "=" + value + "\r\n"; };
    add("step", StepName(j.step));
    add("folder", WideToUtf8(j.folder));
    add("old", WideToUtf8(j.oldName));
    add("oldversion", WideToUtf8(j.oldVersion));
    add("newversion", WideToUtf8(j.newVersion));
    add("update", WideToUtf8(j.updateName));
    add("release", WideToUtf8(j.releaseName));
    add("bytes", std::to_string(j.identity.bytes));
    add("sha256", text::HexOf(j.identity.sha256.data(), j.identity.sha256.size()));
    add("watcher", StampText(j.watcher));
    add("trial", StampText(j.trial));
    add("reason", WideToUtf8(j.reason));
    return text;
}

std::optional<SwapJournal> ParseJournal(std::string_view text) {
    const auto values = ParseSection(text, "Swap");
    // Exactly twelve keys plus the presence check below mean that an extra or unknown key refuses
    // the journal.
    if (!values || values->size() != 12) return std::nullopt;
    const auto get = [&](const char* key) -> const std::string* {
        auto it = values->find(key);
        return it == values->end() ? nullptr : &it->second;
    };
    for (const char* key : {"step", "folder", "old", "oldversion", "newversion", "update", "release", "bytes", "sha256",
                            "watcher", "trial", "reason"})
        if (!get(key)) return std::nullopt;
    SwapJournal j;
    const auto step = StepNamed(*get("step"));
    if (!step) return std::nullopt;
    j.step = *step;
    j.folder = Utf8ToWide(*get("folder"));
    j.oldName = Utf8ToWide(*get("old"));
    j.oldVersion = Utf8ToWide(*get("oldversion"));
    j.newVersion = Utf8ToWide(*get("newversion"));
    j.updateName = Utf8ToWide(*get("update"));
    j.releaseName = Utf8ToWide(*get("release"));
    j.reason = Utf8ToWide(*get("reason"));
    // folder may be any non-empty path, while the three file names must be bare.
    if (j.folder.empty() || !IsBareName(j.oldName) || !IsBareName(j.updateName) || !IsBareName(j.releaseName))
        return std::nullopt;
    const auto bytes = text::ParseByteCount(Utf8ToWide(*get("bytes")));
    // sha256 must parse as hex that fills the digest array; how ParseHex treats another length
    // decides the rest.
    if (!bytes || !text::ParseHex(Utf8ToWide(*get("sha256")), j.identity.sha256.data(), j.identity.sha256.size()))
        return std::nullopt;
    j.identity.bytes = *bytes;
    const auto watcher = ParseStamp(*get("watcher")), trial = ParseStamp(*get("trial"));
    if (!watcher || !trial) return std::nullopt;
    j.watcher = *watcher;
    j.trial = *trial;
    return j;
}

std::string HoldText(const HeldUpdate& hold) {
    return "[Hold]\r\nversion=" + WideToUtf8(hold.version) + "\r\nreason=" + WideToUtf8(hold.reason) + "\r\n";
}

std::optional<HeldUpdate> ParseHold(std::string_view text) {
    const auto values = ParseSection(text, "Hold");
    // A hold is exactly version and reason; a third key, or either one missing, refuses it.
    if (!values || values->size() != 2 || !values->count("version") || !values->count("reason")) return std::nullopt;
    return HeldUpdate{Utf8ToWide(values->at("version")), Utf8ToWide(values->at("reason"))};
}

bool IsHeld(const std::optional<HeldUpdate>& hold, const std::wstring& latestVersion) {
    // Exact text comparison: a hold for "2.1" does not hold back "2.10", and no hold holds nothing
    // back.
    return hold && hold->version == latestVersion;
}

std::wstring HoldLine(const HeldUpdate& hold) {
    return L"Обновление до версии " + hold.version + L" отложено: " + hold.reason + L".";
}

// Example: at step Trial with no trial running, a start from the old file rolls back, while the
// same start from the new file becomes the trial. At step Proved only the old file hands over, and
// every other role finishes.
RecoveryAction DecideRecovery(SwapStep step, SwapRole role, bool trialRunning) {
    if (role == SwapRole::Trial) return step == SwapStep::Trial ? RecoveryAction::RunAsTrial : RecoveryAction::Leave;
    switch (step) {
        case SwapStep::Place:
        case SwapStep::Name:
            // Nothing of the new program ran yet; started from its own file, it is the trial now.
            return role == SwapRole::NewFile ? RecoveryAction::BecomeTrial : RecoveryAction::Undo;
        case SwapStep::Trial:
            if (trialRunning) return RecoveryAction::Watch;
            return role == SwapRole::NewFile ? RecoveryAction::BecomeTrial : RecoveryAction::Rollback;
        case SwapStep::Failed:
            // A rollback that was interrupted; a trial still running is ended by it.
            if (!trialRunning && role == SwapRole::NewFile) return RecoveryAction::BecomeTrial;
            return RecoveryAction::Rollback;
        case SwapStep::Proved:
            return role == SwapRole::OldFile ? RecoveryAction::HandOver : RecoveryAction::Finish;
    }
    // Reached only for a step value outside the listed enumerators; undoing is the answer then.
    return RecoveryAction::Undo;
}

namespace {

// The file's bytes; nullopt when it is missing. A file being replaced at that moment is read
// again for a short while.
std::optional<std::string> ReadWhole(const std::wstring& path) {
    // Up to 21 tries, 10 ms apart (about 0.2 s), while the file exists but cannot be opened, sized
    // or read whole; a file of 1 MiB or more fails every try.
    for (int attempt = 0;; ++attempt) {
        if (!FileExists(path)) return std::nullopt;
        // Sharing write and delete lets WriteFileAtomically's replace go ahead while this reads.
        FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER size{};
        if (file && GetFileSizeEx(file.get(), &size) && size.QuadPart < (1 << 20)) {
            std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
            DWORD read = 0;
            if (bytes.empty() || (ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                                  read == bytes.size()))
                return bytes;
        }
        // After the last try an existing but unreadable file gives empty bytes rather than
        // nullopt; both parsers refuse empty text.
        if (attempt >= 20) return std::string();
        Sleep(10);
    }
}

// Runs op while it fails because the file is held for a moment (a reader, a replacement).
bool WhileHeldBriefly(const auto& op) {
    // Up to 101 tries, 20 ms apart (about 2 s); any error other than a sharing violation or access
    // denied ends it at once.
    for (int attempt = 0;; ++attempt) {
        if (op()) return true;
        const DWORD error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || attempt >= 100) return false;
        Sleep(20);
    }
}

}  // namespace

std::optional<SwapJournal> ReadJournal(const std::wstring& path) {
    const auto bytes = ReadWhole(path);
    if (!bytes) return std::nullopt;
    return ParseJournal(*bytes);
}

std::optional<HeldUpdate> ReadHold(const std::wstring& path) {
    const auto bytes = ReadWhole(path);
    if (!bytes) return std::nullopt;
    return ParseHold(*bytes);
}

bool WriteFileAtomically(const std::wstring& path, const std::string& bytes) {
    // The text is written to "<path>.new" first, and the real name only ever receives a complete
    // file by the move below.
    const std::wstring temporary = path + L".new";
    {
        // Opened with no sharing, so no one reads the temporary while it is half written.
        FileHandle file(
            CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        DWORD written = 0;
        // Flushing puts the bytes on disk before the file takes the real name.
        const bool ok = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                        written == bytes.size() && FlushFileBuffers(file.get());
        if (!ok) {
            file.reset();
            DeleteFileW(temporary.c_str());
            return false;
        }
    }
    // Replacing by a move means the real name holds either the previous text or the whole new one,
    // never a partial write.
    if (WhileHeldBriefly([&] {
            return MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
        }))
        return true;
    // On failure the temporary is removed, so a later call starts from CREATE_ALWAYS on a fresh
    // file.
    DeleteFileW(temporary.c_str());
    return false;
}

bool WriteJournal(const std::wstring& path, const SwapJournal& journal) {
    return WriteFileAtomically(path, JournalText(journal));
}

bool WriteHold(const std::wstring& path, const HeldUpdate& hold) { return WriteFileAtomically(path, HoldText(hold)); }

}  // namespace qs
