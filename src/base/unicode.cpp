/*
 * Decodes and encodes UTF-8 one rune at a time and builds validation, case folding, lower-casing
 * and trimming on top, with utf8proc supplying categories and case mappings. The loops share one
 * pattern: decode the front of a view, act on the rune, then drop as many bytes as the decoder
 * reports. That width is at least 1 even for bad input, so they move on. kRuneError with width 1
 * marks an invalid byte, and a caller must test both, as the same rune can be properly encoded in
 * the text.
 */
#include "base/unicode.h"

#include <utf8proc.h>

namespace vq {

// `s` must not be empty, since the first byte is read without a check.
DecodedRune DecodeRune(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need;
  char32_t r;
  char32_t min;
  // Bytes 0x80 to 0xBF cannot start a sequence, 0xC0 and 0xC1 could only begin overlong forms of
  // ASCII, and those above 0xF4 would pass U+10FFFF. `need` counts the bytes after the first.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, r = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, r = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, r = b0 & 0x07, min = 0x10000;
  } else {
    return {kRuneError, 1};
  }
  if (s.size() <= need) return {kRuneError, 1};
  for (std::size_t i = 1; i <= need; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return {kRuneError, 1};
    // Each further byte adds six bits: for C3 A9, r starts as 3 and becomes 0xE9.
    r = (r << 6) | (b & 0x3F);
  }
  // `min` refuses overlong forms: E0 80 80 decodes to 0, below the 0x800 that three bytes must
  // reach.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {kRuneError, 1};
  return {r, need + 1};
}

void AppendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    // U+2014 splits into 2, 0 and 0x14, giving E2 80 94.
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

bool ValidUTF8(std::string_view s) {
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    if (d.rune == kRuneError && d.width == 1) return false;
    s.remove_prefix(d.width);
  }
  return true;
}

bool IsPrint(char32_t r) {
  // The ASCII space is the one separator that counts as printable; U+00A0 is in the same category
  // and falls to the default.
  if (r == ' ') return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC: case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE: case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC: case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
      return true;
    default:
      // The three separator categories (space, line, paragraph) are consecutive in utf8proc's
      // enum, so a range test covers them. Runes up to 0xFF are settled by the list above.
      return r > 0xFF && utf8proc_category(static_cast<utf8proc_int32_t>(r)) >= UTF8PROC_CATEGORY_ZS &&
             utf8proc_category(static_cast<utf8proc_int32_t>(r)) <= UTF8PROC_CATEGORY_ZP;
  }
}

char32_t FoldRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  // Going through upper case first joins letters with several lower-case forms: final sigma
  // (U+03C2) and plain sigma (U+03C3) both become U+03A3 and then U+03C3.
  auto upper = utf8proc_toupper(static_cast<utf8proc_int32_t>(r));
  return static_cast<char32_t>(utf8proc_tolower(upper));
}

bool EqualFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    DecodedRune ra = DecodeRune(a);
    DecodedRune rb = DecodeRune(b);
    bool invalid_a = ra.rune == kRuneError && ra.width == 1;
    bool invalid_b = rb.rune == kRuneError && rb.width == 1;
    if (invalid_a || invalid_b) {
      // An invalid byte matches only the identical byte, so two different bad bytes are not equal
      // although both decode to kRuneError.
      if (!(invalid_a && invalid_b && a[0] == b[0])) return false;
    } else if (ra.rune != rb.rune && FoldRune(ra.rune) != FoldRune(rb.rune)) {
      return false;
    }
    // The widths can differ: the Kelvin sign takes three bytes and folds to the one-byte "k", so
    // comparing lengths up front would be wrong.
    a.remove_prefix(ra.width);
    b.remove_prefix(rb.width);
  }
  return a.empty() && b.empty();
}

void AppendLower(std::string& out, std::string_view s) {
  bool ascii = true;
  for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // Pure ASCII keeps its length, so the output is sized once and filled in place.
  if (ascii) {
    const std::size_t at = out.size();
    out.resize(at + s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      const char c = s[i];
      out[at + i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    return;
  }
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    // An invalid byte is written as an encoded kRuneError, and case mappings can change the width,
    // so the result may differ in length from `s`.
    AppendRune(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(d.rune))));
    s.remove_prefix(d.width);
  }
}

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendLower(out, s);
  return out;
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    if (!IsSpace(d.rune) || (d.rune == kRuneError && d.width == 1)) break;
    s.remove_prefix(d.width);
  }
  while (!s.empty()) {
    // Step back over one rune: find the start byte of the last sequence.
    std::size_t start = s.size() - 1;
    // Stops at a byte that is no continuation byte or after four bytes, the longest sequence there
    // is.
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    DecodedRune d = DecodeRune(s.substr(start));
    // The decoded rune must end exactly at the end of the text. For "a" followed by a stray 0x80,
    // `start` lands on the "a" with width 1 of 2, so trimming stops.
    if (start + d.width != s.size() || !IsSpace(d.rune)) break;
    s.remove_suffix(d.width);
  }
  return s;
}

}  // namespace vq
