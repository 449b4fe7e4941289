/*
 * Turns strings, runes and durations into message text, and takes integers and separated lists
 * apart. Both quoting functions share one escaping helper and differ in the quotation mark they
 * pass; only the string version has to deal with bytes that are not UTF-8. Durations are built
 * from the smallest unit leftwards, each step putting its digits in front of what is already
 * there.
 */
#include "base/text.h"

#include <charconv>
#include <cstdint>

#include "base/unicode.h"

namespace vq {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

void AppendHex(std::string& out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kLowerHex[(value >> shift) & 0xF]);
}

// `quote` is the quotation mark in use, the one of the two that needs escaping.
void AppendEscapedRune(std::string& out, char32_t r, char quote) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(r));
    return;
  }
  if (IsPrint(r)) {
    AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    AppendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    AppendHex(out, r, 4);
  } else {
    out += "\\U";
    AppendHex(out, r, 8);
  }
}

// Writes v/10^prec into `out` as a fraction without trailing zeros (".5"), nothing when the
// fraction is zero; returns v/10^prec.
uint64_t FormatFraction(std::string& out, uint64_t v, int prec) {
  std::string digits;
  bool print = false;
  // Digits come off the right end, and zeros are dropped until the first other digit. With v =
  // 1500 and prec = 3, two zeros are skipped, ".5" is written and 1 is returned.
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) digits.insert(digits.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  if (print) out = "." + digits + out;
  return v;
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    // Width 1 tells an undecodable byte from a real U+FFFD in the text, which takes three bytes
    // and is kept.
    if (d.rune == kRuneError && d.width == 1) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[0]), 2);
    } else {
      AppendEscapedRune(out, d.rune, '"');
    }
    s.remove_prefix(d.width);
  }
  out.push_back('"');
  return out;
}

std::string QuoteRune(char32_t r) {
  std::string out = "'";
  AppendEscapedRune(out, r, '\'');
  out.push_back('\'');
  return out;
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> pieces;
  while (true) {
    std::size_t at = s.find(sep);
    // Without a further separator `at` is npos and substr takes the whole rest. After a trailing
    // separator that rest is empty and still counts as a piece.
    pieces.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    s.remove_prefix(at + 1);
  }
}

std::optional<int64_t> ParseInt(std::string_view text) {
  // from_chars takes a "-" but no "+", so the plus is removed by hand; without this check "+-3"
  // would then pass as -3.
  if (text.starts_with("+-")) return std::nullopt;
  if (text.starts_with('+')) text.remove_prefix(1);
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  const int64_t ns = d.count();
  const bool negative = ns < 0;
  // Negating after the cast keeps the smallest int64_t in range, as its magnitude does not fit the
  // signed type.
  uint64_t u = negative ? -static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
  std::string out;  // built from the right, as the units are known only after dividing
  if (u < 1'000'000'000ULL) {
    if (u == 0) return "0s";
    int prec;
    if (u < 1'000ULL) {
      prec = 0;
      out = "ns";
    } else if (u < 1'000'000ULL) {
      prec = 3;
      out = "\xC2\xB5s";  // µs
    } else {
      prec = 6;
      out = "ms";
    }
    u = FormatFraction(out, u, prec);
    out = std::to_string(u) + out;
  } else {
    out = "s";
    u = FormatFraction(out, u, 9);
    // For 90s, u is 90 here: "30s" is written, one minute is left, and the result is "1m30s".
    out = std::to_string(u % 60) + out;
    u /= 60;
    if (u > 0) {
      out = std::to_string(u % 60) + "m" + out;
      u /= 60;
      if (u > 0) out = std::to_string(u) + "h" + out;  // hours are the largest unit
    }
  }
  if (negative) out.insert(out.begin(), '-');
  return out;
}

}  // namespace vq
