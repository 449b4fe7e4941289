// Signed, time-limited tokens for the storage addresses the service hands out (blob downloads
// and presigned uploads): HMAC-SHA256 of a message under a secret kept in the data folder.
// Immutable after construction; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "platform/crypto.h"

namespace vq::server {

class Signer {
 public:
  explicit Signer(std::string secret) : secret_(std::move(secret)) {}
  std::string Sign(std::string_view message) const { return platform::HmacSha256Hex(secret_, message); }
  bool Verify(std::string_view message, std::string_view signature) const {
    return platform::ConstantTimeEqual(Sign(message), signature);
  }

 private:
  std::string secret_;
};

}  // namespace vq::server
