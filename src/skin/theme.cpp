/*
 * Caches GDI fonts and brushes, so each face, height and weight, or each colour, is created once
 * and the same handle is shared by every caller; nothing here deletes them. A second map records
 * how each font was made, so that FontAtDpi can make the same font at another height.
 */
#include "skin/theme.h"

#include "skin/dpi.h"

#include <map>
#include <tuple>

namespace qs::skin {

namespace {
std::map<HFONT, FontSpec>& Specs() {
    static std::map<HFONT, FontSpec> specs;
    return specs;
}
}  // namespace

HFONT Font(const std::wstring& face, int pixelHeight, bool bold) {
    // Keyed by face, pixel height and boldness; a failed creation is cached as null too.
    static std::map<std::tuple<std::wstring, int, bool>, HFONT> fonts;
    auto key = std::make_tuple(face, pixelHeight, bold);
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second;
    // A negative height asks CreateFontW for that character height in pixels rather than cell
    // height.
    HFONT font = CreateFontW(-pixelHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, RUSSIAN_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                             face.c_str());
    fonts.emplace(key, font);
    // Only fonts that were actually created get a spec, so FontSpecOf fails for null.
    if (font) Specs()[font] = FontSpec{face, pixelHeight, bold};
    return font;
}

bool FontSpecOf(HFONT font, FontSpec& spec) {
    auto it = Specs().find(font);
    if (it == Specs().end()) return false;
    spec = it->second;
    return true;
}

HFONT FontAtDpi(HFONT designFont, int dpi) {
    FontSpec spec;
    // A font that Font did not create comes back unchanged. Otherwise, an 11-pixel design font at
    // 144 DPI becomes the same face at Scale(11, 144).
    if (!FontSpecOf(designFont, spec)) return designFont;
    return Font(spec.face, Scale(spec.pixelHeight, dpi), spec.bold);
}

HBRUSH Brush(COLORREF color) {
    static std::map<COLORREF, HBRUSH> brushes;
    auto it = brushes.find(color);
    if (it != brushes.end()) return it->second;
    HBRUSH brush = CreateSolidBrush(color);
    brushes.emplace(color, brush);
    return brush;
}

}  // namespace qs::skin
