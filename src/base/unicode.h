// UTF-8 decoding and the few Unicode properties the system needs: printability (for quoting),
// simple case folding (for case-insensitive name matching) and lower-casing (for comparing
// paths). Decoding follows Go's rules: an invalid or overlong sequence, a surrogate or a value
// above U+10FFFF decodes as U+FFFD with width 1. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vq {

inline constexpr char32_t kRuneError = 0xFFFD;

struct DecodedRune {
  char32_t rune;
  std::size_t width;  // bytes consumed; 1 for an invalid byte
};

// Decodes the first rune of `s` (which must not be empty).
DecodedRune DecodeRune(std::string_view s);

// Appends the UTF-8 encoding of `r` (U+FFFD for an invalid rune).
void AppendRune(std::string& out, char32_t r);

// Whether `s` is entirely valid UTF-8.
bool ValidUTF8(std::string_view s);

// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool IsPrint(char32_t r);

// Unicode white space (Go's unicode.IsSpace).
bool IsSpace(char32_t r);

// The representative of r's simple case-folding orbit: two runes fold equal exactly when they
// are the same letter in different case (k, K and the Kelvin sign all fold together).
char32_t FoldRune(char32_t r);

// Whether a and b are equal under simple Unicode case folding, rune by rune.
bool EqualFold(std::string_view a, std::string_view b);

// Lower-case form of `s`, rune by rune; invalid bytes become U+FFFD (ASCII text stays bytewise).
std::string ToLower(std::string_view s);
// ToLower(s) appended to `out`, for callers that gather many keys in one buffer.
void AppendLower(std::string& out, std::string_view s);

// Trims Unicode white space at both ends.
std::string_view TrimSpace(std::string_view s);

}  // namespace vq
