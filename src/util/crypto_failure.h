#pragma once
// The crypto back ends' side of the test seam that makes the platform's calls fail.
namespace qs::crypto {

// True while a test has the platform's crypto calls fail.
bool PlatformFailureForced();

}  // namespace qs::crypto
