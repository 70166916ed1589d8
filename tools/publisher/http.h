#pragma once
// HTTP GET as the publisher tool needs it, behind one small interface with a libcurl and a
// WinINet implementation. Every request asks the caches on the way for a fresh copy
// ("Cache-Control: no-cache", "Pragma: no-cache").
#include <functional>
#include <memory>
#include <string>

namespace qs::publish::http {

struct Response {
    int status = 0;          // 0 when no answer came (connection refused, timed out, reset)
    bool complete = false;   // a 2xx status and the whole body arrived (as long as announced)
    std::string error;       // why the transfer failed, when it did
    int retryAfterSeconds = -1;  // the host's Retry-After in seconds, when it sent a number
};

// Called with each piece of the body as it arrives; returning false ends the transfer.
using BodySink = std::function<bool(const char* data, size_t size)>;

// One connection's worth of requests: a client is used by one thread at a time and keeps its
// connection to the host from request to request.
class Client {
public:
    virtual ~Client() = default;
    virtual Response Get(const std::string& url, const BodySink& sink) = 0;
};

// Set up once per process, before any client is made.
void Initialise();
std::unique_ptr<Client> NewClient();

}  // namespace qs::publish::http
