// The compatibility check, the synchronisation run (sequential and turbo) and the hand-over to
// the cleanup dialog.
#include <memory>

#include "build_config.h"
#include "net/host_pool.h"
#include "net/http_client.h"
#include "net/temp_files.h"
#include "net/download.h"
#include "sync/check.h"
#include "sync/check_worker.h"
#include "sync/file_content.h"
#include "sync/manifest.h"
#include "sync/manifest_acceptance.h"
#include "sync/mirror_survey.h"
#include "sync/multi_host_fetch.h"
#include "sync/names.h"
#include "sync/run.h"
#include "sync/transfer.h"
#include "sync/turbo.h"
#include "ui/animation.h"
#include "ui/cleanup_dialog.h"
#include "ui/main_window.h"
#include "util/all_in_one.h"
#include "util/errors.h"
#include "util/files.h"
#include "util/strings.h"
#include "util/window_base.h"

namespace qs {

namespace {

const std::wstring kBaseUrl = QS_DISTRIBUTION_BASE_URL;

bool IsChecked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// The local date and time as days since 30 December 1899 (with the fraction of the day).
double LocalNowAsDays() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    FILETIME ft;
    SystemTimeToFileTime(&st, &ft);
    const ULONGLONG ticks = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<double>(ticks) / 864000000000.0 - 109205.0;  // 1601-01-01 .. 1899-12-30
}

std::wstring LongTimeOf(const SYSTEMTIME& st) {
    wchar_t buffer[64] = {};
    if (!GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, buffer, 64)) return L"";
    return buffer;
}

// Kilobytes of the file at path; 0 when it is missing or cannot be measured.
long long MeasureKb(const std::wstring& path) {
    try {
        return sync::KbRounded(FileSizeOf(path));
    } catch (const AppError&) {
        return 0;
    }
}

int AddClamped(int total, long long add) { return sync::ClampToInt(static_cast<long long>(total) + add); }

// The check's manifest download gives up after this long, retries included.
constexpr ULONGLONG kManifestDownloadLimitMs = 30000;
// A mirror's manifest, asked at the check beside the one accepted.
constexpr ULONGLONG kMirrorManifestLimitMs = 10000;

}  // namespace

void MainWindow::OnCheckClick() {
    if (checkRunning_) return;  // its files are still being read
    Taskbar().CheckStarted();
    if (!CheckConnectionAndReport()) return;
    EnableWindow(actionsGroup, FALSE);
    checkedMirrors_.clear();
    Console(true, false, L"=====Проверка совместимости=====");
    const std::wstring manifestPath = ManifestIni->Path();
    if (FileExists(manifestPath)) {
        DeleteFileW(manifestPath.c_str());
        Console(L"Конфиг очищен.");
    }
    const std::wstring checkedFolder = GameFolder;
    DownloadOptions manifestOptions;
    manifestOptions.totalLimitMs = kManifestDownloadLimitMs;
    manifestOptions.onRetry = [this](int attempt) { Console(sync::RetryLine(attempt, L"Update")); };
    // The window keeps answering meanwhile (it paints, and a close request ends the program);
    // the action group stays disabled and nothing else is started until the check has ended.
    checkRunning_ = true;
    EnableWindow(folderGroup, FALSE);  // the game folder stays as the check found it
    // When the own host does not deliver it, the mirrors of the manifest accepted last are asked.
    const std::wstring dataFolder = ExtractFileDir(manifestPath);
    const std::vector<std::wstring> knownMirrors = sync::UsableMirrors(sync::ReadKnownMirrors(dataFolder), kBaseUrl);
    const sync::SingleDownload besideMessages = [](const std::wstring& url, const std::wstring& to,
                                                   const DownloadOptions& o) {
        return sync::DownloadBesideMessages(url, to, o);
    };
    sync::HostManifestFetch source =
        sync::FetchManifestFromHosts(kBaseUrl, knownMirrors, dataFolder, manifestOptions, besideMessages);
    sync::ManifestFetch& fetched = source.fetch;
    EnableWindow(folderGroup, TRUE);
    checkRunning_ = false;
    if (dispatchTimer.closing) return;  // the program is ending: the check goes no further
    if (!fetched.download) {
        Console(L"Ошибка загрузки конфига.");
        if (fetched.download.failure == DownloadFailure::TooLarge)
            Console(sync::RefusalLine(fetched.intake.judgement));
        else
            Console(sync::FailureReasonLine(fetched.download));
        return;
    }
    // The manifest was read once, right after its download, and judged; from here on only what
    // was signed is used. What arrived in its place when the host sent no manifest fails the
    // check as a failed download does.
    if (fetched.intake.judgement.refusal != sync::ManifestRefusal::TooLarge && !fetched.intake.judgement.usable) {
        DeleteFileW(manifestPath.c_str());
        Console(L"Конфиг с сервера повреждён или пуст.");
        return;
    }
    bool ownHostBehind = false;
    if (fetched.intake.judgement.refusal == sync::ManifestRefusal::OlderSerial && !source.servedBy &&
        !knownMirrors.empty()) {
        // The own host is behind: a mirror's manifest, judged alike, may be the current one.
        Console(sync::OwnHostBehindLine(kBaseUrl));
        ownHostBehind = true;
        checkRunning_ = true;
        DownloadOptions mirrorOptions = manifestOptions;
        mirrorOptions.maxBodyBytes = sync::kMaxManifestBytes;
        for (const std::wstring& mirror : knownMirrors) {
            if (FileExists(manifestPath)) DeleteFileW(manifestPath.c_str());
            sync::ManifestFetch fromMirror =
                sync::TakeDownloadedManifest(besideMessages(mirror + L"/Update", manifestPath, mirrorOptions), dataFolder);
            if (fromMirror.intake.accepted) {
                fetched = std::move(fromMirror);
                source.servedBy = mirror;
                break;
            }
        }
        checkRunning_ = false;
        if (dispatchTimer.closing) return;
    }
    if (!fetched.intake.accepted) {
        Console(sync::RefusalLine(fetched.intake.judgement));
        return;
    }
    if (fetched.intake.judgement.serial) Console(sync::AcceptanceLine(fetched.intake.judgement));
    if (fetched.intake.rememberFailed) Console(sync::RememberFailedLine());
    // The check takes the entry lists along (no copy of them is made); the window keeps the rest
    // of what was signed for the programs it describes and the runs' mirrors.
    std::shared_ptr<sync::AcceptedManifest> accepted = std::move(fetched.intake.accepted);
    sync::Manifest entries = sync::TakeEntryLists(*accepted);
    AcceptedManifest = std::move(accepted);
    const sync::Manifest& manifest = AcceptedManifest->manifest;
    const std::optional<std::uint64_t> acceptedSerial =
        fetched.intake.judgement.serial ? fetched.intake.judgement.serial : manifest.serial;
    if (source.servedBy && !ownHostBehind) Console(sync::ManifestFromMirrorLine(kBaseUrl, *source.servedBy));
    ownHostUsable_ = !source.servedBy;
    sync::RememberKnownMirrors(dataFolder, manifest.mirrors);
    checkedMirrors_ = sync::UsableMirrors(manifest, kBaseUrl);
    if (!checkedMirrors_.empty() || source.servedBy) {
        // Every mirror's manifest is judged as the host's was: one that is behind or not accepted
        // serves no file in the runs of this check.
        checkRunning_ = true;
        // One attempt each, within a shorter time: a mirror that does not answer at once serves
        // no file in this run, and the check does not wait for it.
        DownloadOptions surveyOptions;
        surveyOptions.totalLimitMs = kMirrorManifestLimitMs;
        surveyOptions.attemptBudget = 1;
        surveyOptions.maxBodyBytes = sync::kMaxManifestBytes;
        std::vector<std::wstring> asked;
        for (const std::wstring& mirror : checkedMirrors_)
            if (!source.servedBy || mirror != *source.servedBy) asked.push_back(mirror);
        const std::vector<sync::SurveyedMirror> surveyed =
            sync::SurveyMirrors(asked, sync::BuiltInTrust(), acceptedSerial, dataFolder + L"\\MirrorUpdate.tmp",
                                surveyOptions, besideMessages, [](std::string_view bytes) { return AnsiToWide(bytes); });
        checkRunning_ = false;
        if (dispatchTimer.closing) return;
        int answered = (ownHostUsable_ || ownHostBehind ? 1 : 0) + (source.servedBy ? 1 : 0);
        std::vector<std::wstring> current;
        if (source.servedBy) current.push_back(*source.servedBy);
        for (const sync::SurveyedMirror& mirror : surveyed) {
            if (mirror.state != sync::MirrorState::Silent) ++answered;
            if (mirror.state == sync::MirrorState::Current)
                current.push_back(mirror.baseUrl);
            else
                Console(sync::SurveyLine(mirror, acceptedSerial));
        }
        const int hosts = 1 + static_cast<int>(asked.size()) + (source.servedBy ? 1 : 0);
        Console(sync::HostsAnsweredLine(answered, hosts));
        checkedMirrors_ = std::move(current);
    }
    Console(L"Конфиг загружен.");
    const std::wstring versionFolder = VersionModsFolder();
    if (!DirectoryExists(versionFolder)) ForceDirectories(versionFolder);

    if (entries.mods.Truncated())
        Console(L"Список модов в конфиге короче заявленного (" + std::to_wstring(entries.mods.declaredCount) +
                L" шт.), проверено записей: " + std::to_wstring(entries.mods.count) + L".");
    if (entries.removable.Truncated())
        Console(L"Список удаляемых файлов в конфиге короче заявленного (" +
                std::to_wstring(entries.removable.declaredCount) + L" шт.), проверено записей: " +
                std::to_wstring(entries.removable.count) + L".");

    const std::wstring modsFolder = ModsFolder();
    // What an interrupted earlier run left behind is no mod.
    net::RemoveStaleTempFiles(versionFolder);
    net::RemoveStaleTempFiles(modsFolder);
    // Files are read where the manifest gives their hashes: the lists are built beside the
    // window's messages, and the report follows when they are done.
    const long long shownCount = entries.mods.Truncated() ? entries.mods.count : entries.mods.declaredCount;
    const size_t listedMods = entries.mods.entries.size();
    checkRunning_ = true;
    // The check lets the entries go once the lists are built.
    std::optional<sync::CheckOutcome> built = sync::BuildCheckListsBesideMessages(
        std::move(entries), sync::CheckPlaces{modsFolder, versionFolder, HashCacheFile()},
        [this] { return !IsWindow(Handle()) || dispatchTimer.closing; });
    checkRunning_ = false;
    if (!built) return;  // the program is ending
    sync::CheckOutcome& outcome = *built;

    sync::CheckResult result;
    result.gameFolder = checkedFolder;
    result.serverSizeKb = sync::ClampToInt(outcome.serverSizeKb);
    Console(Stamped{false}, L"Всего модов на сервере: " + std::to_wstring(shownCount) + L" шт. (" +
                               std::to_wstring(result.serverSizeKb) + L" Кб)");
    // One entry per missing mod: the log's cost per line is the same however many there are,
    // and no text of every line at once is built beside the log.
    for (sync::CheckNote& note : outcome.notes) {
        const std::wstring& name = outcome.NameOf(note);
        switch (note.kind) {
            case sync::CheckNote::Kind::Missing:
                Console(Stamped{false}, L"* Отсутствует мод: " + name);
                break;
            case sync::CheckNote::Kind::Differs:
                Console(Stamped{false}, L"* Мод отличается от серверного: " + name);
                break;
            case sync::CheckNote::Kind::Invalid:
                Console(Stamped{false}, L"* Неверная запись в конфиге: " + sync::DisplayName(name));
                break;
            case sync::CheckNote::Kind::Unusable:
                Console(L"Недопустимое имя файла в конфиге пропущено: " + sync::DisplayName(name));
                break;
        }
    }
    std::vector<sync::CheckNote>().swap(outcome.notes);

    result.missing = std::move(outcome.missing);
    result.details = std::move(outcome.details);
    result.missingSizeKb = sync::ClampToInt(outcome.missingSizeKb);
    result.deletable = std::move(outcome.deletable);
    LastCheck = std::move(result);
    Console(Stamped{false}, L"======Завершение проверки=======\r\nОтсутствуют моды: " + std::to_wstring(LastCheck->missing.size()) +
                               L" шт. (" + std::to_wstring(LastCheck->missingSizeKb) + L" Кб)" + L"\r\n" +
                               L"Можно удалить файлов: " + std::to_wstring(LastCheck->deletable.size()) + L" шт.");
    if (outcome.entriesWithHash > 0)
        Console(Stamped{false}, L"Проверено по содержимому: " + std::to_wstring(outcome.verifiedByContent) + L" из " +
                                   std::to_wstring(listedMods));
    // The folder may have changed while the files were read: then its result is not offered.
    const bool work = CurrentCheck() && LastCheck->HasWork();
    EnableWindow(syncButton, work);
    EnableWindow(actionsGroup, TRUE);
    if (work) SetFocus(syncButton);
}

void MainWindow::OnSyncClick() {
    if (!CheckConnectionAndReport()) return;
    EnableWindow(syncButton, FALSE);
    const sync::CheckResult* check = CurrentCheck();
    if (!check) return;  // no check of this game folder: nothing to do until the next one
    EnableWindow(Handle(), FALSE);
    if (check->missing.empty()) {
        if (!check->deletable.empty())
            ShowCleanupDialog();
        else
            EnableWindow(Handle(), TRUE);  // nothing to do at all (the button is not offered then)
        return;
    }
    Console(true, false, L"============Загрузка============");
    ObtainedCount = 0;
    ObtainedSizeKb = 0;
    RunStartTime = LocalNowAsDays();
    runStartTick_ = GetTickCount64();
    runListed_ = check->missing.size();
    syncRunning_ = true;
    Taskbar().RunStarted(check->missing.size());
    {
        std::vector<std::wstring> hosts{kBaseUrl};
        hosts.insert(hosts.end(), checkedMirrors_.begin(), checkedMirrors_.end());
        runHosts_ = std::make_shared<net::HostPool>(std::move(hosts));
        // The own host that gave no manifest at the check (or an older one) serves no file either.
        if (!ownHostUsable_ && runHosts_->Size() > 1) runHosts_->SetAside(0);
    }

    if (IsChecked(turboCheck)) {
        ChangeLayout(Layout::WorkerBars);
        PendingCount = static_cast<int>(check->missing.size());
        SetTimerEnabled(dispatchTimer, true);
        return;
    }

    ChangeLayout(Layout::OneBar);
    const DWORD start = GetTickCount();
    while (IsWindow(Handle()) && !dispatchTimer.closing && Bounds().bottom - Bounds().top < ProgressHeight() &&
           GetTickCount() - start < kLayoutWaitLimitMs) {
        Sleep(1);
        ProcessMessages();
    }
    // The run's own copy: the window's result may be dropped while the run goes on.
    const std::vector<std::wstring> names = check->missing;
    const std::vector<sync::MissingDetail> details = check->details;
    const std::wstring modsFolder = ModsFolder(), versionFolder = VersionModsFolder();
    if (!runClient_) runClient_ = std::make_shared<net::HttpClient>();
    for (size_t index = 0; index < names.size(); ++index) {
        const std::wstring& name = names[index];
        const sync::MissingDetail detail = index < details.size() ? details[index] : sync::MissingDetail{};
        if (dispatchTimer.closing) break;  // the window is closing: no further entry
        if (!sync::IsPlainFileName(name)) {
            Taskbar().FileFinished(false);
            Console(L" ! Ошибка загрузки: " + sync::DisplayName(name));
            DownloadResult refused;
            refused.failure = DownloadFailure::InvalidName;
            Console(sync::FailureReasonLine(refused));
            continue;
        }
        const std::wstring target = versionFolder + name, loose = modsFolder + name;
        // A loose copy is taken as it is only where the manifest says nothing of its bytes; a file
        // it describes is fetched and verified (the loose copy stays, as in turbo mode).
        if (!detail.expected.Any() && !detail.replaces && FileExists(loose)) {
            if (!MoveFileTo(loose, target, false)) {
                const DWORD error = GetLastError();
                Taskbar().FileFinished(false);
                Console(L" ! Ошибка загрузки: " + name);
                DownloadResult failed;
                const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
                failed.failure = held ? DownloadFailure::TargetBusy : DownloadFailure::FileError;
                failed.systemError = error;
                Console(sync::FailureReasonLine(failed));
                continue;
            }
            Console(L"Уже существует: " + name);
            ++ObtainedCount;
            ObtainedSizeKb = AddClamped(ObtainedSizeKb, MeasureKb(target));
            Taskbar().FileFinished(true);
            continue;
        }
        // The transfer runs beside this thread's messages, as a download with a bar does, and
        // reports its progress at a steady pace; its retry lines come from its own thread.
        DownloadOptions options;
        options.progressBar = ProgressBar(1);
        options.expected = detail.expected;
        options.replaceExisting = detail.replaces;
        options.onRetry = [this, name](int attempt) { Console(sync::RetryLine(attempt, name)); };
        const sync::HostFetch fetch = sync::FetchFromHosts(
            *runHosts_, ModsUrlFolder, name, target, options,
            [this](const std::wstring& url, const std::wstring& to, const DownloadOptions& o) {
                return sync::DownloadBesideMessages(url, to, o, runClient_);
            },
            [] { return static_cast<net::Tick>(GetTickCount64()); },
            [this, &name](size_t host, const DownloadResult& failed) {
                Console(sync::MovedOnLine(*runHosts_, host, name, failed));
            });
        const DownloadResult& download = fetch.download;
        if (download) {
            RememberVerifiedDownload(target, download);
            Console(L"Успешно: " + name + sync::MirrorNote(*runHosts_, fetch));
            ++ObtainedCount;
            ObtainedSizeKb = AddClamped(ObtainedSizeKb, MeasureKb(target));
            Taskbar().FileFinished(true);
        } else {
            Taskbar().FileFinished(false);
            Console(L" ! Ошибка загрузки: " + name + sync::HostsTriedNote(*runHosts_, fetch));
            Console(sync::FailureReasonLine(download));
        }
    }
    FinishSyncRun();
}

void MainWindow::RememberVerifiedDownload(const std::wstring& target, const DownloadResult& download) {
    if (!download.sha256 || !download.stored) return;
    // Only the file this download put there: one changed or put in its place since is read again
    // by the next check.
    const std::optional<sync::FileStamp> stamp = sync::StampOf(target);
    if (stamp && *stamp == *download.stored) verifiedDownloads_.Remember(target, *stamp, *download.sha256);
}

void MainWindow::FinishSyncRun() {
    if (!syncRunning_) return;  // once per run
    syncRunning_ = false;
    // What the run verified as it arrived is not read again by the next check.
    if (verifiedDownloads_.Size() > 0) {
        sync::HashCache cache = sync::LoadHashCache(HashCacheFile());
        cache.Merge(verifiedDownloads_);
        sync::SaveHashCache(HashCacheFile(), cache);
        verifiedDownloads_ = {};
    }
    if (dispatchTimer.closing) return;  // the program is ending: nothing more is started or shown
    if (IsChecked(setupsCheck) && !setupsFetching_) {
        try {
            FetchAndStartSetupsTool();  // it leaves the progress layout at its end
        } catch (const std::exception& e) {
            // Reported as everywhere, and the run still ends: the window comes back.
            ChangeLayout(Layout::Actions);
            ReportException(Handle(), e);
        }
    } else {
        // A fetch of the tool that "Setups+" started is still under way: it starts the tool when
        // it ends; the window leaves the progress layout now all the same.
        if (IsChecked(setupsCheck)) Console(L"Дополнительные настройки уже загружаются.");
        ChangeLayout(Layout::Actions);
    }
    const size_t listed = runListed_;
    Console(Stamped{false},
            sync::RunReport(sync::ElapsedText(GetTickCount64() - runStartTick_), ObtainedCount, listed, ObtainedSizeKb));
    Taskbar().RunEnded(GetForegroundWindow() == Handle());
    if (const sync::CheckResult* check = CurrentCheck(); check && !check->deletable.empty()) ShowCleanupDialog();
    EnableWindow(Handle(), TRUE);
}

void MainWindow::ShowCleanupDialog() {
    if (!cleanupDialog_) return;
    const RECT r = Bounds();
    cleanupDialog_->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
    ShowWindow(Handle(), SW_HIDE);
    cleanupDialog_->Show();
    const SIZE size = cleanupDialog_->DesignSize();
    AnimateControl(cleanupDialog_->Handle(), GetSystemMetrics(SM_CXSCREEN) / 2 - size.cx / 2,
                   GetSystemMetrics(SM_CYSCREEN) / 2 - size.cy / 2, size.cx, size.cy, 0.2, L"size");
}

namespace {

std::array<bool, kTurboWorkerCount> BusySlots(const MainWindow& w) {
    std::array<bool, kTurboWorkerCount> busy{};
    for (size_t i = 0; i < busy.size(); ++i) busy[i] = w.workerSlots[i] != nullptr;
    return busy;
}

// Gives the pending entries, last first, to the free workers, lowest number first; the workers
// in `ended` are free first. Without a result of the current folder there is nothing more to hand
// out.
void HandOutPending(MainWindow& w, const std::vector<int>& ended = {}) {
    const sync::CheckResult* check = w.CurrentCheck();
    const int listed = check ? static_cast<int>(check->missing.size()) : 0;
    if (w.PendingCount > listed) w.PendingCount = listed;
    int pending = w.PendingCount;
    std::array<bool, kTurboWorkerCount> busy = BusySlots(w);
    for (const WorkerAssignment& a : DispatchAfterEnds(pending, busy, ended)) {
        const std::wstring& name = check->missing[static_cast<size_t>(a.entry - 1)];
        w.StartWorker(a.worker, a.entry, sync::ModUrl(kBaseUrl, w.ModsUrlFolder, name), w.VersionModsFolder() + name);
    }
}

}  // namespace

void MainWindow::DispatchTurboWorkers() {
    if (PendingCount > 0) {
        HandOutPending(*this);
    } else if (DispatchFinished(PendingCount, BusySlots(*this))) {
        SetTimerEnabled(dispatchTimer, false);
        FinishSyncRun();
    }
}

void MainWindow::StartWorker(int number, int entry, const std::wstring& url, const std::wstring& target) {
    const sync::CheckResult* check = CurrentCheck();
    if (!check || static_cast<size_t>(entry - 1) >= check->missing.size()) return;
    const size_t index = static_cast<size_t>(entry - 1);
    auto job = std::make_unique<TurboJob>(TurboJob{number, entry, url, target, check->missing[index]});
    if (index < check->details.size()) {
        job->expected = check->details[index].expected;
        job->replace = check->details[index].replaces;
    }
    job->hosts = runHosts_;
    job->folder = ModsUrlFolder;
    --PendingCount;
    std::unique_ptr<TurboWorker>& worker = workers_[static_cast<size_t>(number - 1)];
    try {
        if (!worker) worker = std::make_unique<TurboWorker>(Handle(), ProgressBar(number));
    } catch (const std::exception&) {
        Taskbar().FileFinished(false);
        // No thread for this entry: it fails like a download that could not be made.
        Console(L" ! Ошибка загрузки: " + job->name);
        return;
    }
    worker->Assign(*job);
    workerSlots[static_cast<size_t>(number - 1)] = std::move(job);
}

void MainWindow::OnWorkersEnded(const std::vector<int>& numbers) {
    std::vector<int> freed;
    for (int number : numbers) {
        if (number < 1 || number > kTurboWorkerCount) continue;
        std::unique_ptr<TurboJob>& slot = workerSlots[static_cast<size_t>(number - 1)];
        if (!slot) continue;
        slot.reset();
        freed.push_back(number);
    }
    // The freed workers take the next entries now: while workers report progress the queue is
    // rarely empty, and timer ticks, which come only then, would leave them idle meanwhile. The
    // end of the run is still noticed by the tick.
    if (!freed.empty() && dispatchTimer.enabled && !dispatchTimer.closing && PendingCount > 0) HandOutPending(*this, freed);
}

namespace {
// Worker messages taken from the queue behind an end message, at most, before the hand-out.
constexpr int kEndBurstLimit = 64;
}  // namespace

bool MainWindow::HandleSyncMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_QS_WORKER_ENDED) {
        // The worker messages already queued behind this one are handled now, in their order
        // (posted messages keep it, so every effect of an entry still comes before its end): the
        // workers that ended in this burst are all free before the next entries go out, and the
        // lowest-numbered takes the first of them.
        std::vector<int> ended{static_cast<int>(wParam)};
        MSG next;
        for (int taken = 0;
             taken < kEndBurstLimit && PeekMessageW(&next, Handle(), WM_QS_WORKER_RESULT, WM_QS_WORKER_RETRY, PM_REMOVE);
             ++taken) {
            if (next.message == WM_QS_WORKER_ENDED)
                ended.push_back(static_cast<int>(next.wParam));
            else
                ApplyWorkerEffect(next.message, next.wParam, next.lParam);
        }
        OnWorkersEnded(ended);
        return true;
    }
    return ApplyWorkerEffect(msg, wParam, lParam);
}

bool MainWindow::ApplyWorkerEffect(UINT msg, WPARAM /*wParam*/, LPARAM lParam) {
    if (msg == WM_QS_WORKER_RESULT) {
        std::unique_ptr<WorkerResult> result(reinterpret_cast<WorkerResult*>(lParam));
        const std::wstring time = LongTimeOf(result->time);
        if (result->downloaded) {
            RememberVerifiedDownload(VersionModsFolder() + result->name, result->download);
            log_.Apply({false, TimeStamped(time, L"Успешно: " + result->name + result->hostNote)});
            ++ObtainedCount;
            if (result->measured) ObtainedSizeKb = AddClamped(ObtainedSizeKb, result->sizeKb);
        } else {
            log_.Apply({false, TimeStamped(time, L" ! Ошибка загрузки: " + sync::DisplayName(result->name) + result->hostNote)});
            log_.Apply({false, TimeStamped(time, sync::FailureReasonLine(result->download))});
        }
        Taskbar().FileFinished(result->downloaded);
        return true;
    }
    if (msg == WM_QS_WORKER_RETRY) {
        std::unique_ptr<WorkerRetry> retry(reinterpret_cast<WorkerRetry*>(lParam));
        log_.Apply({false, TimeStamped(LongTimeOf(retry->time),
                                       retry->line.empty() ? sync::RetryLine(retry->attempt, retry->name) : retry->line)});
        return true;
    }
    return false;
}

}  // namespace qs
