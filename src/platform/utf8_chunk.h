// Cutting a stream of UTF-8 bytes into pieces that each end on a whole character, for a console
// that takes UTF-16 text (a character split between two writes would show as two replacement
// marks). Pure function; thread-safe.
#pragma once

#include <cstddef>
#include <string_view>

namespace vq::platform {

// The length of the longest prefix of `bytes` that does not end inside a character still waiting
// for its continuation bytes. Bytes that can never complete a character (a stray continuation
// byte, an invalid lead byte, a sequence cut short by another lead) are left in the prefix, where
// they convert to U+FFFD.
std::size_t CompleteUtf8Prefix(std::string_view bytes);

}  // namespace vq::platform
