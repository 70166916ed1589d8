#pragma once
// Fetching a file from the host to learn its size and SHA-256, tried again as the program tries:
// up to three more attempts after a transient failure, 1, 2 and 4 seconds apart (or as long as
// the host's Retry-After asks, up to a minute).
#include <cstdint>
#include <functional>
#include <string>

#include "http.h"
#include "util/crypto.h"

namespace qs::publish {

struct FetchResult {
    bool ok = false;
    int status = 0;          // the last answer's HTTP status (0: none)
    std::string error;       // why the last attempt failed
    int attempts = 0;
    std::uint64_t bytes = 0;
    crypto::Digest sha256{};
};

// Waits between attempts; the tests shorten them.
struct RetryPolicy {
    int maxAttempts = 4;
    int firstWaitMs = 1000;  // doubled for each further attempt
};

// True for what a later attempt may not meet again: no answer, a body cut short, 408, 429, 500,
// 502, 503, 504.
bool IsTransient(const http::Response& response);

// body, when given, receives the whole body of the successful attempt. onBytes is told of every
// piece received (for progress); a failed attempt's bytes are taken back with a negative count.
// onWait is told before each pause between attempts.
FetchResult FetchAndHash(http::Client& client, const std::string& url, const RetryPolicy& policy,
                         std::string* body = nullptr, const std::function<void(long long)>& onBytes = nullptr,
                         const std::function<void(int waitMs)>& onWait = nullptr);

}  // namespace qs::publish
