/*
 * Turns platform error codes into text and builds the messages that OsError carries and the error
 * report shows.
 */
#include "util/errors.h"

#include "util/strings.h"

namespace qs {

std::wstring SystemErrorText(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // FormatMessageW allocated the buffer itself, so it is freed with LocalFree; an unknown code
    // gives empty text.
    std::wstring text = n ? std::wstring(buffer, n) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return text;
}

static std::wstring OsErrorMessage(DWORD code, const std::wstring& context) {
    // E.g. code 5 with a context gives the context, then "System Error.  Code: 5.", then the
    // system's text, each on its own line.
    std::wstring text = L"System Error.  Code: " + std::to_wstring(code) + L".\r\n" + SystemErrorText(code);
    if (!context.empty()) text = context + L"\r\n" + text;
    return text;
}

OsError::OsError(DWORD code, const std::wstring& context) : AppError(OsErrorMessage(code, context)), code_(code) {}

void RaiseLastOsError(const std::wstring& context) { throw OsError(GetLastError(), context); }

std::wstring DescribeException(const std::exception& e) {
    // AppError's what() is a fixed text, so its own message is used; any other exception gives its
    // what() converted from UTF-8.
    if (auto* app = dynamic_cast<const AppError*>(&e)) return app->Message();
    return Utf8ToWide(e.what());
}

}  // namespace qs
