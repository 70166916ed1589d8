/*
 * Fetches a URL through http::Client with retries, hashing the body as it streams in. Each attempt
 * starts with a fresh hash, byte count and body. An attempt reported complete ends the loop with
 * its digest. A failed attempt gives back its bytes through onBytes and, if transient and not the
 * last, pauses before the next.
 */
#include "remote_fetch.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace qs::publish {

bool IsTransient(const http::Response& response) {
    switch (response.status) {
        case 0: case 408: case 429: case 500: case 502: case 503: case 504:
            return true;
        default:
            // A 2xx answer whose body did not arrive whole.
            return response.status >= 200 && response.status < 300 && !response.complete;
    }
}

FetchResult FetchAndHash(http::Client& client, const std::string& url, const RetryPolicy& policy, std::string* body,
                         const std::function<void(long long)>& onBytes, const std::function<void(int waitMs)>& onWait) {
    FetchResult result;
    // With the default policy the pauses are 1000, 2000 and 4000 ms.
    int waitMs = policy.firstWaitMs;
    for (int attempt = 1; attempt <= policy.maxAttempts; ++attempt) {
        result.attempts = attempt;
        crypto::Sha256 hash;
        std::uint64_t received = 0;
        if (body) body->clear();
        const http::Response response = client.Get(url, [&](const char* data, size_t size) {
            hash.Update(data, size);
            received += size;
            if (body) body->append(data, size);
            if (onBytes) onBytes(static_cast<long long>(size));
            return true;
        });
        result.status = response.status;
        if (response.complete) {
            const std::optional<crypto::Digest> digest = hash.Finish();
            if (!digest) {  // what was fetched cannot be judged: no retry makes that better
                result.error = "its SHA-256 could not be computed";
                return result;
            }
            result.ok = true;
            result.error.clear();
            result.bytes = received;
            result.sha256 = *digest;
            return result;
        }
        // Takes back what this attempt counted, so progress does not count a retried file twice.
        if (onBytes && received) onBytes(-static_cast<long long>(received));
        result.error = response.error;
        if (!IsTransient(response) || attempt == policy.maxAttempts) break;
        int pause = waitMs;
        // Retry-After replaces the doubled wait, capped at 60 s, and 0 means retry at once. The
        // doubling goes on underneath, so a later pause without Retry-After is still the longer
        // one.
        if (response.retryAfterSeconds >= 0) pause = std::min(response.retryAfterSeconds, 60) * 1000;
        if (onWait) onWait(pause);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        waitMs *= 2;
    }
    return result;
}

}  // namespace qs::publish
