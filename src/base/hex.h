// Bytes as lower-case hexadecimal (digests, random identifiers). Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace vq {

// Two lower-case digits per byte.
std::string HexEncode(std::string_view bytes);

}  // namespace vq
