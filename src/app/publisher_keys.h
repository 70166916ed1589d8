#pragma once
// The operators' public keys built into this program file (the text of its build constant:
// base64 keys separated by commas; empty for a build that accepts unsigned manifests).
namespace qs {
extern const char* const PublisherKeys;
}
