/*
 * Stores strings back to back in one buffer and turns content hashes into raw bytes and back.
 * AddHash asks ParseDigest whether the text is a hash and flags the reference if so; reading and
 * comparing then branch on that flag. ParseDigest has an SSE2 version and a table-driven one that
 * accept the same input.
 */
#include "sync/packed_strings.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

namespace vq::sync {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

#if !defined(__SSE2__)
// The value of each lower-case hexadecimal digit, and 0xff for every other byte.
struct HexTable {
  // Valid digits stay below 16 and the filler 0xff has its high bits set, which lets one OR over
  // all lookups reveal a bad byte.
  unsigned char value[256];
  constexpr HexTable() : value() {
    for (unsigned char& v : value) v = 0xff;
    for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<unsigned char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<unsigned char>(c - 'a' + 10);
  }
};
constexpr HexTable kHex;
#endif

}  // namespace

// Use the output only when this returns true: the table version has already written to it by the
// time it finds a bad digit.
bool ParseDigest(std::string_view hex, unsigned char (&digest)[32]) {
  if (hex.size() != 64) return false;
#if defined(__SSE2__)
  // Sixteen digits at a time where the processor has SSE2 (every x86-64 does): a loaded cache
  // reads two hashes a file.
  const __m128i zero = _mm_set1_epi8('0'), a = _mm_set1_epi8('a');
  const __m128i nine = _mm_set1_epi8(9), five = _mm_set1_epi8(5), ten = _mm_set1_epi8(10);
  const __m128i low_byte = _mm_set1_epi16(0x00ff);
  int valid = 0xffff;
  __m128i pairs[4];
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hex.data() + 16 * k));
    const __m128i d = _mm_sub_epi8(x, zero);
    const __m128i l = _mm_sub_epi8(x, a);
    // SSE2 has no unsigned byte comparison, so min(d, 9) == d stands for d <= 9. Bytes below '0'
    // wrap round to large values and fail: '/' gives 0xff.
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
    const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(l, five), l);
    valid &= _mm_movemask_epi8(_mm_or_si128(is_digit, is_letter));
    // For the text "a3" the lane holds 0x0a in its low byte and 0x03 in its high byte; the shifts
    // below join them into 0xa3.
    const __m128i nibble =
        _mm_or_si128(_mm_and_si128(is_digit, d), _mm_and_si128(is_letter, _mm_add_epi8(l, ten)));
    // Each 16-bit lane holds two digits, the first in its low byte: one byte of the digest.
    pairs[k] = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibble, low_byte), 4), _mm_srli_epi16(nibble, 8));
  }
  if (valid != 0xffff) return false;
  // Packing saturates, but no lane exceeds 0xff, so each value passes unchanged.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digest), _mm_packus_epi16(pairs[0], pairs[1]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digest + 16), _mm_packus_epi16(pairs[2], pairs[3]));
  return true;
#else
  unsigned bad = 0;
  for (size_t i = 0; i < 32; ++i) {
    const unsigned hi = kHex.value[static_cast<unsigned char>(hex[2 * i])];
    const unsigned lo = kHex.value[static_cast<unsigned char>(hex[2 * i + 1])];
    bad |= hi | lo;
    digest[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return (bad & 0xf0) == 0;
#endif
}

PackedRef PackedStrings::Add(std::string_view s) {
  const PackedRef ref{static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(s.size())};
  bytes_.append(s);
  return ref;
}

PackedRef PackedStrings::AddDigest(const unsigned char (&digest)[32]) {
  // The low bits hold the stored size, 32, not the 64 digits it stands for.
  const PackedRef ref{static_cast<uint32_t>(bytes_.size()), kDigest | 32};
  bytes_.append(reinterpret_cast<const char*>(digest), 32);
  return ref;
}

PackedRef PackedStrings::AddHash(std::string_view s) {
  unsigned char digest[32];
  return ParseDigest(s, digest) ? AddDigest(digest) : Add(s);
}

void PackedStrings::AppendText(std::string& out, PackedRef ref) const {
  if (!IsDigest(ref)) {
    out.append(View(ref));
    return;
  }
  const size_t at = out.size();
  out.resize(at + 64);
  for (size_t i = 0; i < 32; ++i) {
    const auto b = static_cast<unsigned char>(bytes_[ref.pos + i]);
    out[at + 2 * i] = kHexDigits[b >> 4];
    out[at + 2 * i + 1] = kHexDigits[b & 15];
  }
}

std::string PackedStrings::Text(PackedRef ref) const {
  std::string out;
  AppendText(out, ref);
  return out;
}

bool PackedStrings::Equals(PackedRef ref, std::string_view s) const {
  if (!IsDigest(ref)) return View(ref) == s;
  unsigned char digest[32];
  // Text that does not parse, such as a hash in capitals, cannot equal a kept digest.
  return ParseDigest(s, digest) && std::memcmp(digest, bytes_.data() + ref.pos, 32) == 0;
}

bool PackedStrings::Same(PackedRef a, PackedRef b) const {
  // Equal references need no look at the bytes; unequal ones may still spell the same text, since
  // nothing here merges duplicates.
  if (a == b) return true;
  if (IsDigest(a) != IsDigest(b)) return false;
  if (IsDigest(a)) return std::memcmp(bytes_.data() + a.pos, bytes_.data() + b.pos, 32) == 0;
  return View(a) == View(b);
}

}  // namespace vq::sync
