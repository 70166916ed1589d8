// Whether a path names a file directly inside a folder, as the file system resolves both.
#include <windows.h>

#include "sync/names.h"
#include "util/files.h"

namespace qs::sync {

namespace {

std::wstring FullPath(const std::wstring& path) {
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (!n) return {};
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    full.resize(n);
    return full;
}

bool SameTextNoCase(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

}  // namespace

bool IsDirectlyInside(const std::wstring& path, const std::wstring& folder) {
    std::wstring fullPath = FullPath(path);
    std::wstring fullFolder = FullPath(folder);
    if (fullPath.empty() || fullFolder.empty()) return false;
    while (fullFolder.size() > 3 && fullFolder.back() == L'\\') fullFolder.pop_back();
    const std::wstring parent = ExtractFileDir(fullPath);
    return !ExtractFileName(fullPath).empty() && SameTextNoCase(parent, fullFolder);
}

}  // namespace qs::sync
