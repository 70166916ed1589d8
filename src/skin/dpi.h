#pragma once
// Display scale. Every position, size and font height in the program is a design number at
// 96 DPI; a window lays itself out at its own DPI by scaling those numbers (MulDiv by DPI/96).
#include <windows.h>

namespace qs::skin {

struct Box;

constexpr int kDesignDpi = 96;

// A design length at the given DPI, rounded to the nearest pixel.
inline int Scale(int designValue, int dpi) { return MulDiv(designValue, dpi, kDesignDpi); }
// A design box at the given DPI: its edges are scaled, so that boxes that touch in the design
// still touch and none overlaps another through rounding.
RECT ScaleBox(const Box& box, int dpi);

// The DPI of the monitor that shows the window (the system DPI where the system cannot tell).
int MonitorDpiOf(HWND window);
// The DPI at which the form that holds this window (or the form itself) is laid out; the design
// DPI for a window outside any form.
int DpiOf(HWND window);
// Records the DPI at which a top-level form is laid out, for the painting of its parts.
void SetFormDpi(HWND form, int dpi);
void ClearFormDpi(HWND form);

}  // namespace qs::skin
