// Text conventions shared by every message of the system: Go-style quoting (%q) and compact
// durations (5s, 1m30s, 2h0m0s). Pure functions; thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

// `s` in double quotes with backslash escapes (Go's %q / strconv.Quote): printable runes stay,
// \a \b \f \n \r \t \v and \" \\ are escaped, other control bytes become \xNN, other
// non-printable runes \uNNNN or \UNNNNNNNN, invalid UTF-8 bytes \xNN (hex in lower case).
std::string Quote(std::string_view s);

// One rune in single quotes with the same escapes, ' escaped instead of " (Go's %q of a rune or
// a byte: the byte 0xE9 is the rune U+00E9, 'é').
std::string QuoteRune(char32_t r);

// The whole of `text` as a signed decimal integer with an optional "+" or "-" (Go's
// strconv.Atoi); nothing when it is not one or does not fit.
std::optional<int64_t> ParseInt(std::string_view text);

// The pieces of `s` between the separators `sep`, empty ones included (Go's strings.Split): one
// piece, "", for an empty text. The pieces view `s`.
std::vector<std::string_view> Split(std::string_view s, char sep);

// A duration as Go prints it: "0s", "1.5s", "1m30s", "2h0m0s", "336h0m0s", "250ms", "1.2µs".
std::string FormatDuration(std::chrono::nanoseconds d);

}  // namespace vq
