/*
 * Judges published names and orders them. RefusalReason lets through every name that
 * sync::IsPlainFileName accepts, and otherwise walks its checks to the first reason.
 * PublishedBefore and SameOnWindows compare names after text::FoldCase, with Units turning wide
 * strings into UTF-16 code units so the order does not depend on the size of wchar_t.
 */
#include "name_rules.h"

#include "sync/names.h"
#include "util/text.h"

namespace qs::publish {

namespace {

std::u16string Units(const std::wstring& text) {
    const std::string bytes = text::EncodeUtf16Le(text);
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return units;
}

}  // namespace

std::string RefusalReason(const std::wstring& name) {
    if (name.find(L'\xFFFD') != std::wstring::npos) return "not valid UTF-8 (the host would serve it under another name)";
    if (sync::IsPlainFileName(name)) return "";
    if (name.empty()) return "an empty name";
    if (text::Utf16Length(name) > 255) return "longer than 255 characters";
    for (wchar_t c : name) {
        if (c < 0x20 || c == 0x7F) return "a control character";
        if (std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos)
            return std::string("the character ") + static_cast<char>(c) + " (not allowed in a Windows file name)";
    }
    if (name.find(L"..") != std::wstring::npos || name == L".") return "a folder reference (\"..\")";
    if (name.back() == L'.' || name.back() == L' ') return "a trailing dot or space (Windows drops it)";
    // Reached only when every check above passed yet the name is still not plain, so this last
    // reason is given by elimination.
    return "a reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9)";
}

bool PublishedBefore(const std::wstring& a, const std::wstring& b) {
    const std::u16string foldedA = Units(text::FoldCase(a)), foldedB = Units(text::FoldCase(b));
    // "A.jar" and "a.jar" fold alike, so their exact units decide and "A.jar" (0x41) comes before
    // "a.jar" (0x61).
    if (foldedA != foldedB) return foldedA < foldedB;
    return Units(a) < Units(b);
}

bool SameOnWindows(const std::wstring& a, const std::wstring& b) { return text::FoldCase(a) == text::FoldCase(b); }

}  // namespace qs::publish
