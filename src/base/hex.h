// Bytes as lower-case hexadecimal (digests, random identifiers). Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vq {

// Two lower-case digits per byte.
std::string HexEncode(std::string_view bytes);

// The bytes of a hexadecimal text (either letter case); nothing when its length is odd or it
// holds another character.
std::optional<std::string> HexDecode(std::string_view hex);

}  // namespace vq
