#pragma once
// The operators' public keys built into this program file (the text of its build constant:
// base64 keys separated by commas; empty for a build that accepts unsigned manifests).
// MinimumSerial: the oldest manifest serial the program accepts under those keys, even when its
// data folder remembers nothing (the serial of the release it ships with; 0: no floor).
#include <cstdint>

namespace qs {
extern const char* const PublisherKeys;
extern const std::uint64_t MinimumSerial;
}
