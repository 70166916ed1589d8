/*
 * Splits and rebuilds http and https addresses with WinINet, opens the process-wide session on
 * first use, and turns each address into a GET request on a connection that HttpClient keeps until
 * the host or port changes. Requests bypass the cache and do not follow redirects, so the caller
 * reads the status and Location through QueryStatus and QueryHeader and resolves the next address
 * with ResolveLocation.
 */
#include "net/http_client.h"

#include <vector>

#include "util/files.h"

namespace qs::net {

namespace {

constexpr DWORD kConnectTimeoutMs = 15000;
constexpr DWORD kReceiveTimeoutMs = 30000;

}  // namespace

std::optional<UrlParts> SplitUrl(const std::wstring& url) {
    URL_COMPONENTSW c{};
    c.dwStructSize = sizeof(c);
    // Nonzero lengths with null pointers make InternetCrackUrlW point each part into url and set
    // its length, instead of copying it into buffers.
    c.dwHostNameLength = 1;
    c.dwUrlPathLength = 1;
    c.dwExtraInfoLength = 1;
    if (!InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &c)) return std::nullopt;
    if (c.nScheme != INTERNET_SCHEME_HTTP && c.nScheme != INTERNET_SCHEME_HTTPS) return std::nullopt;
    UrlParts parts;
    parts.secure = c.nScheme == INTERNET_SCHEME_HTTPS;
    parts.host.assign(c.lpszHostName, c.dwHostNameLength);
    parts.port = c.nPort;
    if (c.lpszUrlPath) parts.object.assign(c.lpszUrlPath, c.dwUrlPathLength);
    if (c.lpszExtraInfo) parts.object.append(c.lpszExtraInfo, c.dwExtraInfoLength);
    if (parts.object.empty()) parts.object = L"/";
    if (parts.host.empty()) return std::nullopt;
    return parts;
}

std::wstring JoinUrl(const UrlParts& url) {
    return std::wstring(url.secure ? L"https://" : L"http://") + url.host + L":" + std::to_wstring(url.port) + url.object;
}

std::optional<UrlParts> ResolveLocation(const UrlParts& base, const std::wstring& location) {
    if (location.empty()) return std::nullopt;
    const std::wstring from = JoinUrl(base);
    // The first buffer leaves 64 characters beyond both inputs; if that is short, the call reports
    // the size it needs and one retry follows with a larger buffer.
    std::vector<wchar_t> buffer(from.size() + location.size() + 64);
    DWORD size = static_cast<DWORD>(buffer.size());
    if (!InternetCombineUrlW(from.c_str(), location.c_str(), buffer.data(), &size, ICU_NO_ENCODE)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
        buffer.resize(size + 1);
        size = static_cast<DWORD>(buffer.size());
        if (!InternetCombineUrlW(from.c_str(), location.c_str(), buffer.data(), &size, ICU_NO_ENCODE)) return std::nullopt;
    }
    return SplitUrl(std::wstring(buffer.data(), size));
}

HINTERNET Session() {
    // The static initialiser runs once, so every caller shares one session, and the per-server
    // connection limits are set before it opens; a failed InternetOpenW leaves nullptr, which is
    // returned from then on.
    static HINTERNET session = [] {
        // Five turbo workers talk to one host at once.
        DWORD conns = 16;
        InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &conns, sizeof(conns));
        InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &conns, sizeof(conns));
        HINTERNET s = InternetOpenW(ExtractFileName(ProgramFilePath()).c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr,
                                    nullptr, 0);
        if (s) {
            // Where the platform honours them; the watchdog ends what they do not.
            DWORD connect = kConnectTimeoutMs, receive = kReceiveTimeoutMs;
            InternetSetOptionW(s, INTERNET_OPTION_CONNECT_TIMEOUT, &connect, sizeof(connect));
            InternetSetOptionW(s, INTERNET_OPTION_RECEIVE_TIMEOUT, &receive, sizeof(receive));
            InternetSetOptionW(s, INTERNET_OPTION_SEND_TIMEOUT, &receive, sizeof(receive));
        }
        return s;
    }();
    return session;
}

HINTERNET HttpClient::OpenRequest(const UrlParts& url, DWORD& error) {
    error = 0;
    HINTERNET session = Session();
    if (!session) {
        error = GetLastError();
        return nullptr;
    }
    // A connection is reused only while host and port match; the secure flag is set on each
    // request below, so a change of scheme alone does not reopen it.
    if (!connection_ || host_ != url.host || port_ != url.port) {
        connection_.reset(InternetConnectW(session, url.host.c_str(), url.port, nullptr, nullptr,
                                           INTERNET_SERVICE_HTTP, 0, 0));
        if (!connection_) {
            error = GetLastError();
            return nullptr;
        }
        host_ = url.host;
        port_ = url.port;
    }
    const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                        INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_COOKIES |
                        INTERNET_FLAG_NO_AUTO_REDIRECT |  // followed by the download, which counts them
                        (url.secure ? INTERNET_FLAG_SECURE : 0);
    static const wchar_t* kAccept[] = {L"*/*", nullptr};
    HINTERNET request = HttpOpenRequestW(connection_.get(), L"GET", url.object.c_str(), nullptr, nullptr, kAccept,
                                         flags, 0);
    if (!request) error = GetLastError();
    return request;
}

std::optional<std::wstring> QueryHeader(HINTERNET request, const wchar_t* name) {
    std::vector<wchar_t> buffer(256);
    for (;;) {
        // HTTP_QUERY_CUSTOM reads the header name from the same buffer that receives the value, so
        // the name is copied back in before every try.
        wcsncpy(buffer.data(), name, buffer.size() - 1);
        buffer.back() = L'\0';
        DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        if (HttpQueryInfoW(request, HTTP_QUERY_CUSTOM, buffer.data(), &size, nullptr))
            return std::wstring(buffer.data(), size / sizeof(wchar_t));
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() > 65536) return std::nullopt;
        // On ERROR_INSUFFICIENT_BUFFER size holds the bytes needed; the buffer grows to fit and
        // the loop tries again, giving up once the buffer has passed 65536 characters.
        buffer.resize(size / sizeof(wchar_t) + 2);
    }
}

DWORD QueryStatus(HINTERNET request) {
    DWORD status = 0, size = sizeof(status);
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) return 0;
    return status;
}

}  // namespace qs::net
