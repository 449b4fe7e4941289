// Link paths written into documents: a path with forward slashes, percent-encoded segment by
// segment as ECMAScript's encodeURIComponent would (over UTF-8 bytes), so that spaces, "&" and
// accented letters survive in a Markdown link; and the decoding of a path read from a link.
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vq::validate {

// Keeps A-Z, a-z, 0-9 and - _ . ! ~ * ' ( ); every other byte becomes "%XX" (upper-case hex).
std::string encodeURIComponentSegment(std::string_view segment);

// Splits at "/", encodes each segment and joins them with "/" again.
std::string EncodeLinkPath(std::string_view path);

// A link path read from a document with every "%XX" turned back into its byte ("+" stays a
// plus); nothing when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> decodeLinkPath(std::string_view path);

}  // namespace vq::validate
