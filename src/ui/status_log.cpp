#include "ui/status_log.h"

#include "util/files.h"

namespace qs {

std::wstring LongTimeText() {
    wchar_t buffer[64] = {};
    if (!GetTimeFormatW(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, buffer, 64)) return L"";
    return buffer;
}

std::wstring TimeStamped(const std::wstring& time, const std::wstring& text) { return L"[" + time + L"] " + text; }

std::vector<std::wstring> SplitLines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (;;) {
        size_t pos = text.find(L"\r\n", start);
        if (pos == std::wstring::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, pos - start));
        start = pos + 2;
    }
}

void StatusLog::Write(bool heading, bool stamped, const std::wstring& text) {
    Entry entry{heading, stamped ? TimeStamped(LongTimeText(), text) : text};
    if (owner_ && GetWindowThreadProcessId(owner_, nullptr) != GetCurrentThreadId()) {
        auto* posted = new Entry(std::move(entry));
        if (!PostMessageW(owner_, WM_QS_LOG_ENTRY, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
        return;
    }
    Apply(entry);
}

void StatusLog::Apply(const Entry& entry) {
    if (entry.heading && !lines_.empty()) AppendLines(L" ");
    AppendLines(entry.text);
}

void StatusLog::AppendLines(const std::wstring& text) {
    bool first = lines_.empty();
    for (auto& line : SplitLines(text)) lines_.push_back(std::move(line));
    if (!memo_) return;
    std::wstring piece = first ? text : L"\r\n" + text;
    int end = GetWindowTextLengthW(memo_);
    SendMessageW(memo_, EM_SETSEL, end, end);
    SendMessageW(memo_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(piece.c_str()));
    ScrollToEnd();
}

void StatusLog::RemoveLastLine() {
    if (lines_.empty()) return;
    lines_.pop_back();
    RefreshMemo();
}

void StatusLog::RefreshMemo() {
    if (!memo_) return;
    std::wstring text;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i) text += L"\r\n";
        text += lines_[i];
    }
    SetWindowTextW(memo_, text.c_str());
    ScrollToEnd();
}

void StatusLog::ScrollToEnd() {
    if (!memo_) return;
    int end = GetWindowTextLengthW(memo_);
    SendMessageW(memo_, EM_SETSEL, end, end);
    SendMessageW(memo_, EM_SCROLLCARET, 0, 0);
}

void StatusLog::SaveToFile(const std::wstring& path) const { WriteAnsiLines(path, lines_); }

}  // namespace qs
