/*
 * Defines the publisher key text and minimum manifest serial from build constants.
 */
#include "app/publisher_keys.h"

namespace qs {
const char* const PublisherKeys = QS_PUBLISHER_KEYS_TEXT;
const std::uint64_t MinimumSerial = QS_MINIMUM_SERIAL;
}
