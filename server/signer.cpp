/*
 * Computes HMAC-SHA256 as lower-level building blocks for signatures, and compares two strings
 * without showing through timing where they differ.
 */
#include "server/signer.h"

#include <array>
#include <cstdint>

#include "platform/crypto.h"

namespace vq::server {

std::string HmacSha256Hex(std::string_view key, std::string_view message) {
  constexpr size_t kBlock = 64;
  std::string k(key);
  // A key longer than a block is replaced by its digest: 100 bytes become 32, which are then
  // filled with zeros to 64 like a short key.
  if (k.size() > kBlock) {
    platform::Sha256 h;
    h.Update(k);
    auto d = h.Finish();
    k.assign(d.begin(), d.end());
  }
  k.resize(kBlock, '\0');
  std::string ipad(kBlock, '\0'), opad(kBlock, '\0');
  for (size_t i = 0; i < kBlock; ++i) {
    ipad[i] = static_cast<char>(k[i] ^ 0x36);
    opad[i] = static_cast<char>(k[i] ^ 0x5c);
  }
  platform::Sha256 inner;
  inner.Update(ipad);
  inner.Update(message);
  std::array<uint8_t, 32> inner_digest = inner.Finish();
  platform::Sha256 outer;
  outer.Update(opad);
  outer.Update(std::string_view(reinterpret_cast<const char*>(inner_digest.data()), inner_digest.size()));
  return outer.FinishHex();
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Goes through all bytes even after a difference; only unequal lengths end early.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace vq::server
