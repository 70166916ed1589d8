#pragma once
// The main window with a game folder of its own and the local host standing in for the
// distribution host: helpers for the check, run and cleanup tests.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "net/download.h"
#include "sync/check.h"
#include "util/files.h"
#include "util/strings.h"
#include "window_fixture.h"

namespace qs::test {

class SyncWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        SetOnlineOverride(true);
        CreateWindows(false);
        game = std::make_unique<TempDir>();
        window->GameFolder = game->Path();
        // As a valid game folder leaves it: the actions group shown and usable.
        RECT r = Outer();
        window->SetBounds(r.left, r.top, window->WideWidth(), window->ActionsHeight());
        ShowWindow(window->actionsGroup, SW_SHOW);
        EnableWindow(window->actionsGroup, TRUE);
        SetCheck(window->setupsCheck, false);  // no extra settings tool unless a test asks for it
    }
    void TearDown() override {
        // A run still going (a failed test) must not outlive the window.
        PumpUntil([&] { return !AnyWorker(); }, 30000);
        SetOnlineOverride(std::nullopt);
        MainWindowTest::TearDown();
        game.reset();
    }

    // A check's result for the current game folder that offers these files for deletion.
    void OfferForDeletion(const std::vector<std::wstring>& names) {
        sync::CheckResult result;
        result.gameFolder = window->GameFolder;
        result.deletable = names;
        window->LastCheck = result;
    }
    static void SetCheck(HWND box, bool on) { SendMessageW(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }
    bool AnyWorker() const {
        if (!window) return false;
        for (const auto& slot : window->workerSlots)
            if (slot) return true;
        return false;
    }

    std::wstring Mods() const { return game->Path() + L"\\mods\\"; }
    std::wstring Version() const { return game->Path() + L"\\mods\\1.12.2\\"; }
    static void PutManifest(const std::string& ini, const std::string& fault = "") { HostPut(L"dist/Update", ini, fault); }
    static void PutMod(const std::wstring& name, const std::string& bytes, const std::string& fault = "") {
        HostPut(L"dist/mods3/" + name, bytes, fault);
    }
    // Deterministic content of a given size: a whole archive, as a mod is.
    static std::string Body(size_t size, char seed = 'a') { return ZipOfSize(size, seed); }

    // The lines of a download that was tried four times: the three retries, the failure, its reason.
    static std::vector<std::wstring> FailedFourTimes(const std::wstring& name, const std::wstring& reason) {
        return FailedAfter(4, name, reason);
    }
    // The same after `attempts` attempts (one that moved the body forward costs nothing of the budget).
    static std::vector<std::wstring> FailedAfter(int attempts, const std::wstring& name, const std::wstring& reason) {
        std::vector<std::wstring> lines;
        for (int attempt = 2; attempt <= attempts; ++attempt)
            lines.push_back(L"[T] Повтор загрузки (" + std::to_wstring(attempt) + L"): " + name);
        lines.push_back(L"[T]  ! Ошибка загрузки: " + name);
        lines.push_back(L"[T] Причина: " + reason);
        return lines;
    }
    // A body cut by a reset ends, depending on when the reset arrives, in a read error or in a
    // clean end before the announced length: either reason is right for it. Both are written
    // as the second here.
    static std::vector<std::wstring> EitherCutReason(std::vector<std::wstring> lines) {
        for (auto& line : lines)
            if (line == L"[T] Причина: соединение разорвано") line = L"[T] Причина: файл получен не полностью";
        return lines;
    }
    std::vector<std::wstring> Log() const { return window->Log().Lines(); }
    // The log lines from index on, each time stamp "[hh:mm:ss] " written as "[T] ".
    std::vector<std::wstring> LogFrom(size_t index) const {
        std::vector<std::wstring> out;
        const auto& lines = Log();
        for (size_t i = index; i < lines.size(); ++i) out.push_back(Untimed(lines[i]));
        return out;
    }
    static std::wstring Untimed(const std::wstring& line) {
        if (line.size() > 2 && line[0] == L'[') {
            size_t close = line.find(L"] ");
            if (close != std::wstring::npos && close <= 12) return L"[T] " + line.substr(close + 2);
        }
        return line;
    }
    // The lines after the check's "Конфиг загружен." (the last one in the log).
    std::vector<std::wstring> CheckReport() const {
        static const std::wstring loaded = L"[T] Конфиг загружен.";
        const auto& lines = Log();
        for (size_t i = lines.size(); i-- > 0;)
            if (Untimed(lines[i]) == loaded) return LogFrom(i + 1);
        return {};
    }
    size_t CountLines(const std::wstring& untimed) const {
        size_t n = 0;
        for (const auto& line : Log())
            if (Untimed(line) == untimed) ++n;
        return n;
    }

    std::unique_ptr<TempDir> game;
};

// The check's closing entry as the log shows it: the header, the missing and the deletable line.
inline std::vector<std::wstring> Summary(int missing, int missingKb, int deletable) {
    return {L"======Завершение проверки=======",
            L"Отсутствуют моды: " + std::to_wstring(missing) + L" шт. (" + std::to_wstring(missingKb) + L" Кб)",
            L"Можно удалить файлов: " + std::to_wstring(deletable) + L" шт."};
}

inline std::vector<std::wstring> Join(std::vector<std::wstring> a, const std::vector<std::wstring>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace qs::test
