#pragma once
// Errors that no caller catches: they end the current handler and reach the default error
// report (a message box with the text), after which the program goes on.
#include <windows.h>

#include <exception>
#include <string>

namespace qs {

class AppError : public std::exception {
public:
    explicit AppError(std::wstring message) : message_(std::move(message)) {}
    const std::wstring& Message() const { return message_; }
    const char* what() const noexcept override { return "Quillsync error"; }

private:
    std::wstring message_;
};

// A failure of the platform, carrying its error code and the system's text for it.
class OsError : public AppError {
public:
    OsError(DWORD code, const std::wstring& context);
    DWORD Code() const { return code_; }

private:
    DWORD code_;
};

std::wstring SystemErrorText(DWORD code);
[[noreturn]] void RaiseLastOsError(const std::wstring& context = {});

// The message of any exception as the error report shows it.
std::wstring DescribeException(const std::exception& e);

}  // namespace qs
