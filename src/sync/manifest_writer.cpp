/*
 * Builds the bytes of an update manifest from a ManifestContent. The text has an [Update] section
 * with the optional version, the serial and each present program's size and hash, then [modlist]
 * and [dellist], each with a Count and entries numbered from 1, and a [mirrors] section only when
 * there are mirrors. Every line ends in CR LF, and the whole text is built in wide characters
 * before it is turned into bytes, so one encoding covers the entire file.
 */
#include "sync/manifest_writer.h"

#include "sync/manifest.h"
#include "util/text.h"

namespace qs::sync {

namespace {

// A value whose first character is a blank, tab or quote, or whose last is a quote, is wrapped in
// double quotes; for example " a.jar" is written as "\" a.jar\"". Empty text is never quoted.
std::wstring Value(const std::wstring& text) {
    const bool needsQuotes = !text.empty() && (text.front() == L' ' || text.front() == L'\t' || text.front() == L'"' ||
                                               text.front() == L'\'' || text.back() == L'"' || text.back() == L'\'');
    return needsQuotes ? L"\"" + text + L"\"" : text;
}

void Line(std::wstring& out, const std::wstring& key, const std::wstring& value) { out += key + L"=" + value + L"\r\n"; }

// An absent program writes no lines at all, so its keys are missing rather than zero.
void Program(std::wstring& out, const std::optional<PublishedFile>& file, const ProgramKeys& keys) {
    if (!file) return;
    Line(out, keys.bytes, std::to_wstring(file->bytes));
    Line(out, keys.sha256, Sha256Text(file->sha256));
}

}  // namespace

std::wstring Sha256Text(const crypto::Digest& digest) {
    const std::string hex = text::HexOf(digest.data(), digest.size());
    return std::wstring(hex.begin(), hex.end());
}

std::string WriteManifest(const ManifestContent& content) {
    std::wstring out = L"[Update]\r\n";
    if (content.lastVersion) Line(out, L"lastversion", Value(*content.lastVersion));
    if (content.serial) Line(out, L"serial", std::to_wstring(*content.serial));
    Program(out, content.updateProgram, kUpdateProgramKeys);
    Program(out, content.forgeInstaller, kForgeInstallerKeys);
    Program(out, content.settingsTool, kSettingsToolKeys);
    out += L"\r\n[modlist]\r\n";
    Line(out, L"Count", std::to_wstring(content.mods.size()));
    // The counter is shared by the entry-key helpers, so the first entry is numbered 1 and the
    // last one equals Count.
    long long n = 0;
    for (const PublishedFile& mod : content.mods) {
        ++n;
        Line(out, EntryKey(n), Value(mod.name));
        // Each mod gets both a rounded kilobyte size and its exact byte count.
        Line(out, EntrySizeKey(n), std::to_wstring(KbRounded(static_cast<std::int64_t>(mod.bytes))));
        Line(out, EntryBytesKey(n), std::to_wstring(mod.bytes));
        Line(out, EntrySha256Key(n), Sha256Text(mod.sha256));
    }
    out += L"\r\n[dellist]\r\n";
    Line(out, L"Count", std::to_wstring(content.removable.size()));
    n = 0;
    for (const std::wstring& name : content.removable) Line(out, EntryKey(++n), Value(name));
    if (!content.mirrors.empty()) {
        out += L"\r\n[mirrors]\r\n";
        Line(out, L"Count", std::to_wstring(content.mirrors.size()));
        n = 0;
        for (const std::wstring& url : content.mirrors) Line(out, L"url" + std::to_wstring(++n), url);
    }
    // A single character above 0x7F switches the whole file to UTF-16LE behind an FF FE mark.
    // Otherwise each character is narrowed to one byte, which is exact only because every
    // character is ASCII.
    for (wchar_t c : out)
        if (c > 0x7F) return "\xFF\xFE" + text::EncodeUtf16Le(out);
    return std::string(out.begin(), out.end());
}

}  // namespace qs::sync
