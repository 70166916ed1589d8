// The HTTP interface over libcurl.
#include <curl/curl.h>

#include <cstdlib>
#include <cstring>

#include "http.h"

namespace qs::publish::http {

namespace {

// Per-request state handed to both callbacks: the caller's sink and the last Retry-After number
// seen.
struct Transfer {
    const BodySink* sink = nullptr;
    int retryAfter = -1;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    Transfer& transfer = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Returning anything other than n makes libcurl abort the transfer, so a false from the sink
    // ends the request with an error.
    return (*transfer.sink)(data, n) ? n : 0;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    Transfer& transfer = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    static const char kName[] = "retry-after:";
    // The header name is matched case-insensitively. The size test requires at least one character
    // after the colon.
    if (n > sizeof(kName) && strncasecmp(data, kName, sizeof(kName) - 1) == 0) {
        std::string value(data + sizeof(kName) - 1, n - (sizeof(kName) - 1));
        char* end = nullptr;
        const long seconds = std::strtol(value.c_str(), &end, 10);
        // strtol skips leading spaces, so "Retry-After: 120" gives 120. A date value parses no
        // digits and is ignored. With several such headers, the last one wins.
        if (end != value.c_str() && seconds >= 0) transfer.retryAfter = static_cast<int>(seconds);
    }
    // Each header line must be reported as fully taken, or libcurl aborts.
    return n;
}

class CurlClient : public Client {
public:
    // curl_easy_init may return null. Get checks for that, and the header list is built once and
    // reused for every request.
    CurlClient() : curl_(curl_easy_init()) {
        headers_ = curl_slist_append(headers_, "Cache-Control: no-cache");
        headers_ = curl_slist_append(headers_, "Pragma: no-cache");
    }
    ~CurlClient() override {
        curl_slist_free_all(headers_);
        if (curl_) curl_easy_cleanup(curl_);
    }
    CurlClient(const CurlClient&) = delete;
    CurlClient& operator=(const CurlClient&) = delete;

    Response Get(const std::string& url, const BodySink& sink) override {
        Response response;
        if (!curl_) {
            response.error = "libcurl could not be set up";
            return response;
        }
        Transfer transfer;
        transfer.sink = &sink;
        // Clears the options of the previous request while keeping the handle's open connection
        // for reuse.
        curl_easy_reset(curl_);
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(curl_, CURLOPT_USERAGENT, "quillsync-publish");
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &transfer);
        // Stops libcurl from using signals for its timeouts, which matters when several threads
        // each run a client.
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        // Larger pieces: fewer calls into the hash per file (the body is hashed as it arrives).
        curl_easy_setopt(curl_, CURLOPT_BUFFERSIZE, 512L * 1024L);
        curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, 15L);
        // A host that sends nothing for 20 s has stalled.
        curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, 20L);
        curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, 5L);
        // A redirect may not leave HTTPS for plain HTTP.
        const bool secure = url.compare(0, 8, "https://") == 0;
        curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
        const CURLcode code = curl_easy_perform(curl_);
        long status = 0;
        // The status is read even when the transfer failed. It stays 0 when no answer came.
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        response.status = static_cast<int>(status);
        response.retryAfterSeconds = transfer.retryAfter;
        // A transport error leaves complete false and reports libcurl's text for the code.
        if (code != CURLE_OK) {
            response.error = curl_easy_strerror(code);
            return response;
        }
        // Only a 2xx status counts as complete. Any other status is reported as its number.
        response.complete = status >= 200 && status < 300;
        if (!response.complete) response.error = "HTTP status " + std::to_string(status);
        return response;
    }

private:
    CURL* curl_;
    curl_slist* headers_ = nullptr;
};

}  // namespace

// Must run once before NewClient makes any client.
void Initialise() { curl_global_init(CURL_GLOBAL_DEFAULT); }

std::unique_ptr<Client> NewClient() { return std::make_unique<CurlClient>(); }

}  // namespace qs::publish::http
