/*
 * Expands %NAME% references with the process environment, growing the buffer until the whole
 * result fits.
 */
#include "util/environment.h"

#include <windows.h>

namespace qs {

std::wstring ExpandEnvVars(const std::wstring& text) {
    std::wstring buffer(256, L'\0');
    for (;;) {
        DWORD needed = ExpandEnvironmentStringsW(text.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        // A failed expansion gives back the input as it was.
        if (needed == 0) return text;
        if (needed <= buffer.size()) {
            buffer.resize(needed - 1);  // needed counts the terminator
            return buffer;
        }
        buffer.resize(needed);
    }
}

}  // namespace qs
