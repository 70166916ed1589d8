// The HTTP interface over WinINet.
#include <windows.h>

#include <wininet.h>

#include <cstdlib>
#include <cwchar>

#include <vector>

#include "http.h"
#include "util/text.h"

namespace qs::publish::http {

namespace {

// The one WinINet session that Initialise opens and every Get passes to InternetOpenUrlW;
// Initialise has to run before the first Get, and the handle is not closed in this file.
HINTERNET g_session = nullptr;

// Owns one WinINet handle and closes it when the scope ends, so every early return in Get releases
// the request; copying is deleted so the handle is closed only once.
class Handle {
public:
    explicit Handle(HINTERNET h) : h_(h) {}
    ~Handle() {
        if (h_) InternetCloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HINTERNET Get() const { return h_; }

private:
    HINTERNET h_;
};

// Turns a GetLastError code into a message: the five network failures listed get words, and any
// other code is reported by its number.
std::string Reason(DWORD code) {
    switch (code) {
        case ERROR_INTERNET_TIMEOUT: return "the host did not answer in time";
        case ERROR_INTERNET_CANNOT_CONNECT: return "could not connect to the host";
        case ERROR_INTERNET_NAME_NOT_RESOLVED: return "the host name could not be resolved";
        case ERROR_INTERNET_CONNECTION_RESET: return "the connection was reset";
        case ERROR_INTERNET_CONNECTION_ABORTED: return "the connection was aborted";
        default: return "WinINet error " + std::to_string(code);
    }
}

// Reads a header as a DWORD through HTTP_QUERY_FLAG_NUMBER; false when the query fails, for
// example when the header is absent.
bool QueryNumber(HINTERNET request, DWORD what, DWORD& value) {
    DWORD size = sizeof(value), index = 0;
    return HttpQueryInfoW(request, what | HTTP_QUERY_FLAG_NUMBER, &value, &size, &index) != 0;
}

class WinInetClient : public Client {
public:
    // One 1 MiB read buffer per client, reused by every Get on it, so one client must not run two
    // Gets at once.
    WinInetClient() : buffer_(1 << 20) {}

    Response Get(const std::string& url, const BodySink& sink) override {
        Response response;
        static const wchar_t kHeaders[] = L"Cache-Control: no-cache\r\nPragma: no-cache\r\n";
        // Together with the no-cache headers, these flags make each request go to the host rather
        // than the local cache, and keep cookies and dialogs out of it.
        const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                            INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_COOKIES;
        Handle request(InternetOpenUrlW(g_session, text::DecodeUtf8(url).c_str(), kHeaders,
                                        static_cast<DWORD>(wcslen(kHeaders)), flags, 0));
        if (!request.Get()) {
            response.error = Reason(GetLastError());
            return response;
        }
        DWORD status = 0;
        if (!QueryNumber(request.Get(), HTTP_QUERY_STATUS_CODE, status)) {
            response.error = "no HTTP status";
            return response;
        }
        response.status = static_cast<int>(status);
        DWORD retryAfter = 0;
        wchar_t retryText[64];
        DWORD retrySize = sizeof(retryText), index = 0;
        // Retry-After is read before the status check so that a refused answer (a 429 or 503, say)
        // still carries it; only the seconds form counts: "120" gives 120, while a date starts
        // with a letter and leaves retryAfterSeconds unset.
        if (HttpQueryInfoW(request.Get(), HTTP_QUERY_RETRY_AFTER, retryText, &retrySize, &index)) {
            retryAfter = static_cast<DWORD>(_wtoi(retryText));
            if (retryText[0] >= L'0' && retryText[0] <= L'9') response.retryAfterSeconds = static_cast<int>(retryAfter);
        }
        if (status < 200 || status >= 300) {
            response.error = "HTTP status " + std::to_string(status);
            return response;
        }
        DWORD announced = 0;
        // Without a Content-Length (a chunked body, say) the length check after the loop is
        // skipped.
        const bool hasLength = QueryNumber(request.Get(), HTTP_QUERY_CONTENT_LENGTH, announced);
        unsigned long long received = 0;
        for (;;) {
            DWORD read = 0;
            if (!InternetReadFile(request.Get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), &read)) {
                response.error = Reason(GetLastError());
                return response;
            }
            if (read == 0) break;
            received += read;
            // The sink sees each chunk as it arrives; returning false stops the transfer with an
            // error.
            if (!sink(buffer_.data(), read)) {
                response.error = "the transfer was ended";
                return response;
            }
        }
        // A body shorter or longer than announced fails: 600 bytes read of 1000 announced gives
        // "the body ended after 600 of 1000 bytes".
        if (hasLength && received != announced) {
            response.error = "the body ended after " + std::to_string(received) + " of " + std::to_string(announced) +
                             " bytes";
            return response;
        }
        response.complete = true;
        return response;
    }

private:
    std::vector<char> buffer_;
};

}  // namespace

void Initialise() {
    g_session = InternetOpenW(L"quillsync-publish", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    // Five transfers at once to one host.
    DWORD connections = 16;
    // A null handle sets these limits for the whole process, for HTTP/1.1 and HTTP/1.0 hosts
    // alike.
    InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &connections, sizeof(connections));
    InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &connections, sizeof(connections));
    // Connecting may take 15 seconds, and sending and receiving 20 seconds each, set on the
    // session that every request is opened from.
    DWORD connectMs = 15000, receiveMs = 20000;
    InternetSetOptionW(g_session, INTERNET_OPTION_CONNECT_TIMEOUT, &connectMs, sizeof(connectMs));
    InternetSetOptionW(g_session, INTERNET_OPTION_SEND_TIMEOUT, &receiveMs, sizeof(receiveMs));
    InternetSetOptionW(g_session, INTERNET_OPTION_RECEIVE_TIMEOUT, &receiveMs, sizeof(receiveMs));
}

std::unique_ptr<Client> NewClient() { return std::make_unique<WinInetClient>(); }

}  // namespace qs::publish::http
