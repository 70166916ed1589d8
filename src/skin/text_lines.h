#pragma once
// Positions in a list of text lines and the texts between them, as a view of many lines needs
// them for its window text, its selection and the clipboard. The lines read as one text joined
// by CR LF. Lines is any list with size() and operator[] giving a line that converts to a
// std::wstring_view (a std::vector<std::wstring>, a LineStore); a braced list is a vector.
#include <algorithm>
#include <compare>
#include <cstddef>
#include <cwchar>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qs::skin {

struct TextPos {
    size_t line = 0;
    size_t column = 0;  // 0..the line's length
    auto operator<=>(const TextPos&) const = default;
};

// The length of the lines joined by CR LF.
template <typename Lines = std::vector<std::wstring>>
size_t JoinedLength(const Lines& lines) {
    size_t n = lines.size() == 0 ? 0 : 2 * (lines.size() - 1);
    for (size_t i = 0; i < lines.size(); ++i) n += std::wstring_view(lines[i]).size();
    return n;
}

// Copies the start of the joined text into out, at most `capacity` characters (no terminator);
// returns how many were copied.
template <typename Lines = std::vector<std::wstring>>
size_t CopyJoined(const Lines& lines, wchar_t* out, size_t capacity) {
    size_t copied = 0;
    for (size_t i = 0; i < lines.size() && copied < capacity; ++i) {
        if (i) {
            const wchar_t breakChars[2] = {L'\r', L'\n'};
            const size_t n = std::min<size_t>(2, capacity - copied);
            std::wmemcpy(out + copied, breakChars, n);
            copied += n;
        }
        const std::wstring_view line(lines[i]);
        const size_t n = std::min(line.size(), capacity - copied);
        std::wmemcpy(out + copied, line.data(), n);
        copied += n;
    }
    return copied;
}

// The nearest position that exists in the lines ({0, 0} for no lines).
template <typename Lines = std::vector<std::wstring>>
TextPos ClampPos(const Lines& lines, TextPos p) {
    if (lines.size() == 0) return {};
    p.line = std::min(p.line, lines.size() - 1);
    p.column = std::min(p.column, std::wstring_view(lines[p.line]).size());
    return p;
}

// The position after the last character.
template <typename Lines = std::vector<std::wstring>>
TextPos EndPos(const Lines& lines) {
    return lines.size() == 0 ? TextPos{} : TextPos{lines.size() - 1, std::wstring_view(lines[lines.size() - 1]).size()};
}

// The text between two positions, in either order, lines joined by CR LF.
template <typename Lines = std::vector<std::wstring>>
std::wstring TextBetween(const Lines& lines, TextPos a, TextPos b) {
    a = ClampPos(lines, a);
    b = ClampPos(lines, b);
    if (b < a) std::swap(a, b);
    if (lines.size() == 0 || a == b) return L"";
    const std::wstring_view first(lines[a.line]);
    if (a.line == b.line) return std::wstring(first.substr(a.column, b.column - a.column));
    std::wstring text(first.substr(a.column));
    for (size_t i = a.line + 1; i < b.line; ++i) {
        text += L"\r\n";
        text += std::wstring_view(lines[i]);
    }
    text += L"\r\n";
    text += std::wstring_view(lines[b.line]).substr(0, b.column);
    return text;
}

// One character back or forward; a line's end and the next line's start are one step apart.
template <typename Lines = std::vector<std::wstring>>
TextPos StepPos(const Lines& lines, TextPos p, bool forward) {
    p = ClampPos(lines, p);
    if (lines.size() == 0) return p;
    if (forward) {
        if (p.column < std::wstring_view(lines[p.line]).size()) return {p.line, p.column + 1};
        if (p.line + 1 < lines.size()) return {p.line + 1, 0};
        return p;
    }
    if (p.column > 0) return {p.line, p.column - 1};
    if (p.line > 0) return {p.line - 1, std::wstring_view(lines[p.line - 1]).size()};
    return p;
}

// The same column (or the line's end) `delta` lines away, within the lines.
template <typename Lines = std::vector<std::wstring>>
TextPos LinePos(const Lines& lines, TextPos p, long long delta) {
    if (lines.size() == 0) return {};
    const long long last = static_cast<long long>(lines.size()) - 1;
    const long long line = std::clamp(static_cast<long long>(p.line) + delta, 0LL, last);
    return ClampPos(lines, {static_cast<size_t>(line), p.column});
}

}  // namespace qs::skin
