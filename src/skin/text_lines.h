#pragma once
// Positions in a list of text lines and the texts between them, as a view of many lines needs
// them for its window text, its selection and the clipboard. The lines read as one text joined
// by CR LF.
#include <compare>
#include <cstddef>
#include <string>
#include <vector>

namespace qs::skin {

struct TextPos {
    size_t line = 0;
    size_t column = 0;  // 0..the line's length
    auto operator<=>(const TextPos&) const = default;
};

// The length of the lines joined by CR LF.
size_t JoinedLength(const std::vector<std::wstring>& lines);
// Copies the start of the joined text into out, at most `capacity` characters (no terminator);
// returns how many were copied.
size_t CopyJoined(const std::vector<std::wstring>& lines, wchar_t* out, size_t capacity);
// The text between two positions, in either order, lines joined by CR LF.
std::wstring TextBetween(const std::vector<std::wstring>& lines, TextPos a, TextPos b);
// The nearest position that exists in the lines ({0, 0} for no lines).
TextPos ClampPos(const std::vector<std::wstring>& lines, TextPos p);
// The position after the last character.
TextPos EndPos(const std::vector<std::wstring>& lines);
// One character back or forward; a line's end and the next line's start are one step apart.
TextPos StepPos(const std::vector<std::wstring>& lines, TextPos p, bool forward);
// The same column (or the line's end) `delta` lines away, within the lines.
TextPos LinePos(const std::vector<std::wstring>& lines, TextPos p, long long delta);

}  // namespace qs::skin
