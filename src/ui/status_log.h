#pragma once
// The status log: its lines, shown by the log view of the main window. Entries reach it whole
// and in order from any thread: another thread's entry is posted to the user-interface thread.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "skin/line_store.h"

namespace qs {

// Posted to the log's owner window with an Entry* (owned by the message).
constexpr UINT WM_QS_LOG_ENTRY = WM_APP + 0x120;

class StatusLog {
public:
    struct Entry {
        bool heading;
        std::wstring text;  // time stamp already applied
    };

    StatusLog() = default;
    StatusLog(const StatusLog&) = delete;
    StatusLog& operator=(const StatusLog&) = delete;
    ~StatusLog();

    // The view that shows the lines (a skinned log view) and the window whose thread applies
    // entries.
    void Attach(HWND view, HWND owner);
    // Console(Heading, Stamped, text): the separator for a head on a non-empty log, the time stamp.
    void Write(bool heading, bool stamped, const std::wstring& text);
    // Applies an entry on the user-interface thread.
    void Apply(const Entry& entry);
    // Removes the last line.
    void RemoveLastLine();
    size_t LineCount() const { return lines_.size(); }
    // Valid until the line is removed.
    std::wstring_view Line(size_t index) const { return lines_[index]; }
    // Every line as a string of its own (a copy: for tests and tools, not for a long log in a loop).
    std::vector<std::wstring> Lines() const { return lines_.ToVector(); }
    // Writes every line to the file in the ANSI code page, CR LF after each line.
    void SaveToFile(const std::wstring& path) const;

private:
    void AppendLines(const std::wstring& text);
    HWND view_ = nullptr;
    HWND owner_ = nullptr;
    skin::LineStore lines_;  // compact: a long log costs its characters, not a string per line
};

// The current local time in the user's long time format.
std::wstring LongTimeText();
// "[" + time + "] " + text.
std::wstring TimeStamped(const std::wstring& time, const std::wstring& text);
// Splits a text at CR LF pairs into lines.
std::vector<std::wstring> SplitLines(const std::wstring& text);

}  // namespace qs
