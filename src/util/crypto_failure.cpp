/*
 * Holds the flag that a test sets through SetPlatformFailureForTest and that both crypto back ends
 * read.
 */
#include "util/crypto_failure.h"

#include <atomic>

#include "util/crypto.h"

namespace qs::crypto {

namespace {
std::atomic<bool> g_failPlatform{false};
}

void SetPlatformFailureForTest(bool fail) { g_failPlatform.store(fail); }

bool PlatformFailureForced() { return g_failPlatform.load(std::memory_order_relaxed); }

}  // namespace qs::crypto
