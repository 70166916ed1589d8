#pragma once
// Base64 (RFC 4648, standard alphabet) for keys and signatures.
#include <optional>
#include <string>
#include <string_view>

namespace qs::text {

std::string Base64Encode(std::string_view bytes, bool padded = true);
// Accepts padded and unpadded text; nullopt for any other character or a wrong length.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace qs::text
