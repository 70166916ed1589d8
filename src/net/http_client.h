#pragma once
// The program's one internet session and the connections kept to a host across requests.
#include <windows.h>
#include <wininet.h>

#include <optional>
#include <string>

#include "util/handles.h"

namespace qs::net {

struct UrlParts {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring object;  // path and query
};
std::optional<UrlParts> SplitUrl(const std::wstring& url);
std::wstring JoinUrl(const UrlParts& url);
// Where a redirect's Location (absolute or relative) leads from base; nullopt when it is no
// http or https address.
std::optional<UrlParts> ResolveLocation(const UrlParts& base, const std::wstring& location);

// The process's internet session (opened once, with the program file's name as the user agent).
HINTERNET Session();

// A connection to one host kept across requests: requests sent through it ask the host to keep
// the connection open, so that the next file travels on it. Used by one thread at a time.
class HttpClient {
public:
    HttpClient() = default;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A GET request for the address on this client's connection (opened, or reopened for another
    // host, as needed); nullptr with the error in `error`.
    HINTERNET OpenRequest(const UrlParts& url, DWORD& error);

private:
    InternetHandle connection_;
    std::wstring host_;
    INTERNET_PORT port_ = 0;
};

// A response header's value (nullopt when absent).
std::optional<std::wstring> QueryHeader(HINTERNET request, const wchar_t* name);
DWORD QueryStatus(HINTERNET request);

}  // namespace qs::net
