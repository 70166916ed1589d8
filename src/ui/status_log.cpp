/*
 * Keeps the status log's lines in a compact line store that a skinned log view reads directly.
 * Write builds an entry, time-stamped when asked, and either applies it at once or, when called
 * from a thread other than the owner window's, posts it as a heap Entry for that thread to apply.
 * Apply adds a one-space separator line before a heading, and AppendLines splits the text at CR LF
 * and tells the view once per call.
 */
#include "ui/status_log.h"

#include "skin/log_view.h"
#include "util/files.h"

namespace qs {

std::wstring LongTimeText() {
    wchar_t buffer[64] = {};
    // A failed format gives an empty time, so a stamp then reads "[] " before the text.
    if (!GetTimeFormatW(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, buffer, 64)) return L"";
    return buffer;
}

std::wstring TimeStamped(const std::wstring& time, const std::wstring& text) { return L"[" + time + L"] " + text; }

// Text without CR LF gives one line, and an empty text gives one empty line; "a\r\nb\r\n" gives
// "a", "b" and a final empty line.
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

StatusLog::~StatusLog() {
    // Unhooks the store from the view so the view never reads lines of a destroyed log.
    if (view_ && IsWindow(view_)) skin::SetLogViewLines(view_, nullptr);
}

void StatusLog::Attach(HWND view, HWND owner) {
    view_ = view;
    owner_ = owner;
    skin::SetLogViewLines(view_, &lines_);
}

void StatusLog::Write(bool heading, bool stamped, const std::wstring& text) {
    Entry entry{heading, stamped ? TimeStamped(LongTimeText(), text) : text};
    if (owner_ && GetWindowThreadProcessId(owner_, nullptr) != GetCurrentThreadId()) {
        auto* posted = new Entry(std::move(entry));
        // When posting fails nobody receives the entry, so it is freed here.
        if (!PostMessageW(owner_, WM_QS_LOG_ENTRY, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
        return;
    }
    Apply(entry);
}

void StatusLog::Apply(const Entry& entry) {
    // On an empty log a heading gets no separator, so the log never starts with a blank line.
    if (entry.heading && !lines_.empty()) AppendLines(L" ");
    AppendLines(entry.text);
}

void StatusLog::AppendLines(const std::wstring& text) {
    // Split at CR LF pairs straight into the log.
    size_t start = 0;
    for (;;) {
        const size_t pos = text.find(L"\r\n", start);
        if (pos == std::wstring::npos) {
            lines_.push_back(std::wstring_view(text).substr(start));
            break;
        }
        lines_.push_back(std::wstring_view(text).substr(start, pos - start));
        start = pos + 2;
    }
    if (view_) skin::LogViewLinesAppended(view_);
}

void StatusLog::RemoveLastLine() {
    if (lines_.empty()) return;
    lines_.pop_back();
    if (view_) skin::LogViewLinesChanged(view_);
}

void StatusLog::SaveToFile(const std::wstring& path) const { WriteAnsiLines(path, lines_.ToVector()); }

}  // namespace qs
