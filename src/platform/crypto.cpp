#include "platform/crypto.h"

#include "base/hex.h"

namespace vq::platform {

namespace {

std::string_view Bytes(const std::array<uint8_t, 32>& digest) {
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

}  // namespace

std::string Sha256::FinishHex() { return HexEncode(Bytes(Finish())); }

std::string Sha256Hex(std::string_view data) {
  Sha256 hash;
  hash.Update(data);
  return hash.FinishHex();
}

// Built on Sha256 rather than on each platform's own HMAC, so both platforms share one
// construction (RFC 2104).
std::string HmacSha256Hex(std::string_view key, std::string_view message) {
  constexpr size_t kBlock = 64;
  std::string k(key);
  if (k.size() > kBlock) {
    Sha256 h;
    h.Update(k);
    k = Bytes(h.Finish());
  }
  k.resize(kBlock, '\0');
  std::string ipad(kBlock, '\0'), opad(kBlock, '\0');
  for (size_t i = 0; i < kBlock; ++i) {
    ipad[i] = static_cast<char>(k[i] ^ 0x36);
    opad[i] = static_cast<char>(k[i] ^ 0x5c);
  }
  Sha256 inner;
  inner.Update(ipad);
  inner.Update(message);
  std::array<uint8_t, 32> inner_digest = inner.Finish();
  Sha256 outer;
  outer.Update(opad);
  outer.Update(Bytes(inner_digest));
  return outer.FinishHex();
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace vq::platform
