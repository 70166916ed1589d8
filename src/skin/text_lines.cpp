/*
 * Non-template helpers for a std::vector<std::wstring> of lines read as one text joined by CR LF.
 * Every position passed in is first clamped to one that exists, and an empty list behaves as a
 * single position {0, 0}.
 */
#include "skin/text_lines.h"

#include <algorithm>
#include <cwchar>

namespace qs::skin {

size_t JoinedLength(const std::vector<std::wstring>& lines) {
    // Each break between lines adds two characters; for example, {"ab", "c"} gives 2 + 1 + 2 = 5.
    size_t n = lines.empty() ? 0 : 2 * (lines.size() - 1);
    for (const auto& line : lines) n += line.size();
    return n;
}

size_t CopyJoined(const std::vector<std::wstring>& lines, wchar_t* out, size_t capacity) {
    size_t copied = 0;
    for (size_t i = 0; i < lines.size() && copied < capacity; ++i) {
        if (i) {
            const wchar_t breakChars[2] = {L'\r', L'\n'};
            // A capacity that ends inside a break copies only its CR; with capacity 3, {"ab", "c"}
            // yields "ab\r".
            const size_t n = std::min<size_t>(2, capacity - copied);
            std::wmemcpy(out + copied, breakChars, n);
            copied += n;
        }
        const size_t n = std::min(lines[i].size(), capacity - copied);
        std::wmemcpy(out + copied, lines[i].data(), n);
        copied += n;
    }
    return copied;
}

TextPos ClampPos(const std::vector<std::wstring>& lines, TextPos p) {
    if (lines.empty()) return {};
    p.line = std::min(p.line, lines.size() - 1);
    p.column = std::min(p.column, lines[p.line].size());
    return p;
}

TextPos EndPos(const std::vector<std::wstring>& lines) {
    return lines.empty() ? TextPos{} : TextPos{lines.size() - 1, lines.back().size()};
}

std::wstring TextBetween(const std::vector<std::wstring>& lines, TextPos a, TextPos b) {
    a = ClampPos(lines, a);
    b = ClampPos(lines, b);
    // After the swap a is not after b, comparing lines first and then columns.
    if (b < a) std::swap(a, b);
    if (lines.empty() || a == b) return L"";
    // On one line, the text is the columns from a up to b.
    if (a.line == b.line) return lines[a.line].substr(a.column, b.column - a.column);
    std::wstring text = lines[a.line].substr(a.column);
    for (size_t i = a.line + 1; i < b.line; ++i) {
        text += L"\r\n";
        text += lines[i];
    }
    text += L"\r\n";
    text.append(lines[b.line], 0, b.column);
    return text;
}

TextPos StepPos(const std::vector<std::wstring>& lines, TextPos p, bool forward) {
    p = ClampPos(lines, p);
    if (lines.empty()) return p;
    if (forward) {
        if (p.column < lines[p.line].size()) return {p.line, p.column + 1};
        if (p.line + 1 < lines.size()) return {p.line + 1, 0};
        return p;
    }
    if (p.column > 0) return {p.line, p.column - 1};
    // Stepping back from a line's start lands on the previous line's end.
    if (p.line > 0) return {p.line - 1, lines[p.line - 1].size()};
    return p;
}

TextPos LinePos(const std::vector<std::wstring>& lines, TextPos p, long long delta) {
    if (lines.empty()) return {};
    const long long last = static_cast<long long>(lines.size()) - 1;
    const long long line = std::clamp(static_cast<long long>(p.line) + delta, 0LL, last);
    return ClampPos(lines, {static_cast<size_t>(line), p.column});
}

}  // namespace qs::skin
