#include "app/self_update.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/update_reports.h"
#include "app/update_swap.h"
#include "build_config.h"
#include "net/download.h"
#include "sync/manifest.h"
#include "sync/transfer.h"
#include "sync/manifest_acceptance.h"
#include "sync/mirror_survey.h"
#include "util/all_in_one.h"
#include "util/files.h"
#include "util/handles.h"

namespace qs {

const wchar_t kUpdateOfflineText[] = L"К сожалению, проверить обновления не удалось.";
const wchar_t kUpdateNotInstalledText[] =
    L"Не удалось установить обновление программы.\nПрограмма запустится в текущей версии.";
const wchar_t kUpdateFolderNotWritableText[] =
    L"Не удалось установить обновление программы: нет доступа на запись в папку программы.\n"
    L"Программа запустится в текущей версии.";
const wchar_t kUpdateNotAsDescribedText[] =
    L"Не удалось установить обновление программы: файл на сервере не совпадает с конфигом.\n"
    L"Программа запустится в текущей версии.";
const wchar_t kUpdateBoxCaption[] = L"Ошибка";

namespace {

template <typename T>
bool ReadAt(std::string_view bytes, std::uint64_t offset, T& value) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return true;
}

bool Inside(std::string_view bytes, std::uint64_t offset, std::uint64_t size) {
    return offset <= bytes.size() && size <= bytes.size() - offset;
}

bool ShortEnough(const std::wstring& path) { return path.size() < MAX_PATH; }

void ShowBox(HWND owner, const wchar_t* text) { MessageBoxW(owner, text, kUpdateBoxCaption, kUpdateBoxFlags); }

}  // namespace

std::wstring ReleaseFileNameFor(const std::wstring& version) { return L"Quillsync Brevalo v" + version + L".exe"; }

bool IsUsableVersionText(std::wstring_view version) {
    for (wchar_t c : version) {
        if (c < 0x20 || c == 0x7F) return false;
        if (std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos) return false;
    }
    return true;
}

ImageKind RunningImageKind() {
    const auto* base = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return ImageKind{nt->FileHeader.Machine, nt->OptionalHeader.Magic};
}

bool IsProgramImage(std::string_view bytes, const ImageKind& kind) {
    IMAGE_DOS_HEADER dos{};
    if (!ReadAt(bytes, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0) return false;
    const std::uint64_t ntOffset = static_cast<std::uint64_t>(dos.e_lfanew);
    DWORD signature = 0;
    IMAGE_FILE_HEADER file{};
    if (!ReadAt(bytes, ntOffset, signature) || signature != IMAGE_NT_SIGNATURE) return false;
    if (!ReadAt(bytes, ntOffset + sizeof(signature), file)) return false;
    if (file.Machine != kind.machine) return false;
    if (!(file.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) || (file.Characteristics & IMAGE_FILE_DLL)) return false;

    const std::uint64_t optional = ntOffset + sizeof(signature) + sizeof(file);
    if (!Inside(bytes, optional, file.SizeOfOptionalHeader)) return false;
    WORD magic = 0;
    if (!ReadAt(bytes, optional, magic) || magic != kind.magic) return false;
    // The certificate table (a signed program) is named by a file offset, not an address.
    std::uint64_t rvaCountOffset = 0, directoriesOffset = 0;
    if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        rvaCountOffset = offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes);
        directoriesOffset = offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
    } else if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        rvaCountOffset = offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes);
        directoriesOffset = offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
    } else {
        return false;
    }
    DWORD rvaCount = 0;
    if (rvaCountOffset + sizeof(rvaCount) > file.SizeOfOptionalHeader || !ReadAt(bytes, optional + rvaCountOffset, rvaCount))
        return false;
    if (rvaCount > IMAGE_DIRECTORY_ENTRY_SECURITY) {
        const std::uint64_t at = directoriesOffset + IMAGE_DIRECTORY_ENTRY_SECURITY * sizeof(IMAGE_DATA_DIRECTORY);
        IMAGE_DATA_DIRECTORY security{};
        if (at + sizeof(security) > file.SizeOfOptionalHeader || !ReadAt(bytes, optional + at, security)) return false;
        if (security.Size && !Inside(bytes, security.VirtualAddress, security.Size)) return false;
    }

    if (file.NumberOfSections == 0) return false;
    const std::uint64_t sections = optional + file.SizeOfOptionalHeader;
    for (WORD i = 0; i < file.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER section{};
        if (!ReadAt(bytes, sections + i * sizeof(section), section)) return false;
        if (section.SizeOfRawData && !Inside(bytes, section.PointerToRawData, section.SizeOfRawData)) return false;
    }
    if (file.PointerToSymbolTable) {
        // A COFF symbol table, followed by its string table (which starts with its own size).
        const std::uint64_t strings = std::uint64_t{file.PointerToSymbolTable} + std::uint64_t{file.NumberOfSymbols} * 18;
        DWORD stringsSize = 0;
        if (!ReadAt(bytes, strings, stringsSize) || !Inside(bytes, strings, stringsSize)) return false;
    }
    return true;
}

namespace {

// A version that failed here is not fetched again while the manifest names it; a manifest that
// names another one ends the hold.
bool HoldsBack(const std::wstring& dataFolder, UpdatePlan& plan) {
    const std::wstring holdFile = dataFolder + L"\\" + kHeldUpdateName;
    const std::optional<HeldUpdate> hold = ReadHold(holdFile);
    if (IsHeld(hold, plan.latestVersion)) {
        plan.outcome = UpdateOutcome::Held;
        plan.hold = hold;
        return true;
    }
    if (FileExists(holdFile)) DeleteFileW(holdFile.c_str());
    return false;
}

}  // namespace

UpdatePlan PrepareUpdate(const UpdateSetup& setup) {
    UpdatePlan plan;
    plan.latestVersion = setup.programVersion;
    if (!IsOnline()) {
        plan.outcome = UpdateOutcome::Offline;
        return plan;
    }
    const std::wstring manifest = setup.dataFolder + L"\\Update.ini";
    if (FileExists(manifest)) DeleteFileW(manifest.c_str());
    // Only a manifest fetched now counts; one that an earlier start left (and that could not be
    // deleted) says nothing about the current version.
    DownloadOptions manifestOptions;
    manifestOptions.totalLimitMs = kStartupManifestLimitMs;
    // When the own host does not deliver it, the mirrors of the manifest accepted last are asked;
    // the program then comes from the mirror that gave the manifest.
    sync::HostManifestFetch source = sync::FetchManifestFromHosts(
        setup.baseUrl, sync::UsableMirrors(sync::ReadKnownMirrors(setup.dataFolder), setup.baseUrl), setup.dataFolder,
        manifestOptions, [](const std::wstring& url, const std::wstring& to, const DownloadOptions& o) {
            return sync::DownloadBesideMessages(url, to, o, nullptr, kStartupManifestLimitMs);
        });
    sync::ManifestFetch& fetched = source.fetch;
    const std::wstring programHost = source.servedBy ? *source.servedBy : setup.baseUrl;
    if (fetched.download.failure == DownloadFailure::Cancelled) return plan;  // the program is ending
    if (fetched.download.failure == DownloadFailure::NoAnswer) {
        // Nothing came in time: this start goes on as one without connection.
        plan.outcome = UpdateOutcome::Offline;
        return plan;
    }
    // Only what the accepted manifest signed is used; a manifest that the program may not trust
    // offers no update.
    // Its entry lists are the check's, which reads its own manifest: they are not kept.
    if (fetched.intake.accepted) sync::TakeEntryLists(*fetched.intake.accepted);
    plan.manifest = std::move(fetched.intake.accepted);
    sync::FileExpectation expectedProgram;
    if (plan.manifest) {
        plan.latestVersion = plan.manifest->manifest.lastVersion.value_or(setup.programVersion);
        expectedProgram = plan.manifest->manifest.programs.updateProgram;
        sync::RememberKnownMirrors(setup.dataFolder, plan.manifest->manifest.mirrors);
        if (HoldsBack(setup.dataFolder, plan)) return plan;
    }
    if (plan.latestVersion == setup.programVersion) {
        plan.outcome = UpdateOutcome::UpToDate;
        return plan;
    }

    plan.outcome = UpdateOutcome::NotInstalled;
    std::wstring digits;
    plan.updateFileName = RandomDigits(20, digits) + L".exe";
    plan.releaseFileName = ReleaseFileNameFor(plan.latestVersion);
    const std::wstring programFolder = ExtractFileDir(setup.programFile);
    const std::wstring placed = programFolder + L"\\" + plan.updateFileName;
    // Names that cannot be made are refused before anything is fetched; so is the new name when
    // the running program bears it already (it stays until the new program has proved itself).
    if (!IsUsableVersionText(plan.latestVersion) || !ShortEnough(programFolder + L"\\" + plan.releaseFileName) ||
        !ShortEnough(placed) ||
        CompareStringOrdinal(ExtractFileName(setup.programFile).c_str(), -1, plan.releaseFileName.c_str(), -1, TRUE) ==
            CSTR_EQUAL)
        return plan;

    // The download leaves nothing behind unless the whole body arrived with a success status.
    const std::wstring downloaded = setup.dataFolder + L"\\" + plan.updateFileName;
    // Where the manifest gives the program's size and hash, nothing else is stored.
    DownloadOptions programOptions;
    programOptions.expected = expectedProgram;
    const DownloadResult program = sync::DownloadBesideMessages(programHost + L"/Update.exe", downloaded, programOptions);
    if (program.failure == DownloadFailure::Cancelled) {
        plan.outcome = UpdateOutcome::UpToDate;  // the program is ending: nothing is shown
        return plan;
    }
    if (!program.ok) {
        if (program.failure == DownloadFailure::NotAsExpected) plan.outcome = UpdateOutcome::NotAsDescribed;
        return plan;
    }
    if (!IsProgramImage(ReadAllBytes(downloaded), RunningImageKind())) {
        DeleteFileW(downloaded.c_str());
        return plan;
    }
    plan.downloaded = downloaded;
    plan.expected = expectedProgram;
    plan.outcome = UpdateOutcome::Ready;
    return plan;
}

std::shared_ptr<const sync::AcceptedManifest> CheckForUpdate(const std::wstring& dataFolder,
                                                             const std::wstring& programVersion, HWND owner) {
    const UpdateSetup setup{QS_DISTRIBUTION_BASE_URL, dataFolder, programVersion, ProgramFilePath()};
    const UpdatePlan plan = PrepareUpdate(setup);
    switch (plan.outcome) {
        case UpdateOutcome::Offline:
            ShowBox(owner, kUpdateOfflineText);
            return plan.manifest;
        case UpdateOutcome::UpToDate:
            return plan.manifest;
        case UpdateOutcome::NotInstalled:
            ShowBox(owner, kUpdateNotInstalledText);
            return plan.manifest;
        case UpdateOutcome::FolderNotWritable:
            ShowBox(owner, kUpdateFolderNotWritableText);
            return plan.manifest;
        case UpdateOutcome::NotAsDescribed:
            ShowBox(owner, kUpdateNotAsDescribedText);
            return plan.manifest;
        case UpdateOutcome::Held:
            ReportAtStart(HoldLine(*plan.hold));
            return plan.manifest;
        case UpdateOutcome::Ready:
            break;
    }
    // Returns only when the running program stays.
    const SwapOutcome swap =
        RunSwap(SwapRequest{plan.latestVersion, plan.downloaded, plan.updateFileName, plan.releaseFileName, plan.expected});
    switch (swap.result) {
        case SwapResult::NotInstalled:
            ShowBox(owner, kUpdateNotInstalledText);
            return plan.manifest;
        case SwapResult::NotAsDescribed:
            ShowBox(owner, kUpdateNotAsDescribedText);
            return plan.manifest;
        case SwapResult::FolderNotWritable:
            ShowBox(owner, kUpdateFolderNotWritableText);
            return plan.manifest;
        case SwapResult::RolledBack:
            ShowBox(owner, RolledBackText(swap.hold.version, programVersion).c_str());
            ReportAtStart(HoldLine(swap.hold));
            return plan.manifest;
    }
    return plan.manifest;
}

void ApplyOfflineTestSwitch() {
    wchar_t value[8] = {};
    if (GetEnvironmentVariableW(L"QS_TEST_FORCE_OFFLINE", value, 8) == 1 && value[0] == L'1') SetOnlineOverride(false);
}

}  // namespace qs
