/*
 * Turns an elapsed millisecond count into text through the user's time format, and builds the
 * run's closing report from that text and its counts.
 */
#include "sync/run.h"

#include <windows.h>

namespace qs::sync {

std::wstring ElapsedText(std::uint64_t elapsedMs) {
    // The fixed date only makes the SYSTEMTIME valid, and hours wrap at 24: 90,061,000 ms is
    // 90,061 s, or 25 h 1 min 1 s, and shows as 1:01:01.
    const std::uint64_t seconds = elapsedMs / 1000;
    SYSTEMTIME st{};
    st.wYear = 2000;
    st.wMonth = 1;
    st.wDay = 1;
    st.wHour = static_cast<WORD>((seconds / 3600) % 24);
    st.wMinute = static_cast<WORD>((seconds / 60) % 60);
    st.wSecond = static_cast<WORD>(seconds % 60);
    wchar_t buffer[64] = {};
    // A failed format gives an empty string.
    if (!GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, buffer, 64)) return L"";
    return buffer;
}

std::wstring RunReport(const std::wstring& elapsed, int obtained, size_t listed, int obtainedKb) {
    return L"======Завершение загрузки=======\r\nПрошло времени: " + elapsed + L"\r\n" + L"Объем загруженых файлов(" +
           std::to_wstring(obtained) + L" из " + std::to_wstring(listed) + L"): " + std::to_wstring(obtainedKb) + L" Кб";
}

}  // namespace qs::sync
