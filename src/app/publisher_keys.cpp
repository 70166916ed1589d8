#include "app/publisher_keys.h"

namespace qs {
const char* const PublisherKeys = QS_PUBLISHER_KEYS_TEXT;
}
