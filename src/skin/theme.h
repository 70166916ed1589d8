#pragma once
// The dark theme: colours and fonts shared by every skinned control.
#include <windows.h>

#include <string>

namespace qs::skin {

namespace color {
constexpr COLORREF Window = RGB(27, 35, 40);        // form background and frame
constexpr COLORREF Panel = RGB(38, 49, 56);         // group boxes, lists
constexpr COLORREF Field = RGB(31, 40, 46);         // text fields and the status log
constexpr COLORREF Border = RGB(62, 84, 96);
constexpr COLORREF Text = RGB(230, 238, 255);       // light blue text
constexpr COLORREF LabelText = RGB(239, 239, 239);  // light grey status label
constexpr COLORREF DisabledText = RGB(108, 122, 131);
constexpr COLORREF ButtonFace = RGB(47, 61, 69);
constexpr COLORREF ButtonHot = RGB(55, 80, 90);
constexpr COLORREF ButtonPressed = RGB(30, 143, 85);
constexpr COLORREF Accent = RGB(46, 204, 113);      // emerald
constexpr COLORREF AccentDark = RGB(30, 120, 75);
constexpr COLORREF TitleBar = RGB(20, 26, 30);
constexpr COLORREF CloseHot = RGB(196, 43, 28);
}  // namespace color

// A font of the given face and pixel height (character height), Cyrillic character set.
// Fonts are created once and live for the whole process.
HFONT Font(const std::wstring& face, int pixelHeight, bool bold = false);

// What a font made by Font was made from.
struct FontSpec {
    std::wstring face;
    int pixelHeight = 0;
    bool bold = false;
};
// False for a font that Font did not make.
bool FontSpecOf(HFONT font, FontSpec& spec);
// The same face at the given DPI (the font's pixel height is a design number); the font itself
// when Font did not make it.
HFONT FontAtDpi(HFONT designFont, int dpi);

HBRUSH Brush(COLORREF color);  // cached solid brushes

}  // namespace qs::skin
