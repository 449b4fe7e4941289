#include "sync/sync_token.h"

#include "base/hex.h"
#include "platform/crypto.h"

namespace vq::sync {

Result<std::string> newSyncToken() {
  // The platform's source aborts rather than hand out weak bytes, so there is no error to pass.
  std::string bytes = platform::SecureRandomBytes(16);
  bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0f) | 0x40);
  bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3f) | 0x80);
  const std::string hex = HexEncode(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

}  // namespace vq::sync
