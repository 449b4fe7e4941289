#include "sync/packed_strings.h"

#include <cstring>

namespace vq::sync {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The value of each lower-case hexadecimal digit, and 0xff for every other byte.
struct HexTable {
  unsigned char value[256];
  constexpr HexTable() : value() {
    for (unsigned char& v : value) v = 0xff;
    for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<unsigned char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<unsigned char>(c - 'a' + 10);
  }
};
constexpr HexTable kHex;

}  // namespace

bool ParseDigest(std::string_view hex, unsigned char (&digest)[32]) {
  if (hex.size() != 64) return false;
  unsigned bad = 0;
  for (size_t i = 0; i < 32; ++i) {
    const unsigned hi = kHex.value[static_cast<unsigned char>(hex[2 * i])];
    const unsigned lo = kHex.value[static_cast<unsigned char>(hex[2 * i + 1])];
    bad |= hi | lo;
    digest[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return (bad & 0xf0) == 0;
}

PackedRef PackedStrings::Add(std::string_view s) {
  const PackedRef ref{static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(s.size())};
  bytes_.append(s);
  return ref;
}

PackedRef PackedStrings::AddDigest(const unsigned char (&digest)[32]) {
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
  return ParseDigest(s, digest) && std::memcmp(digest, bytes_.data() + ref.pos, 32) == 0;
}

}  // namespace vq::sync
