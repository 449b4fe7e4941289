// Signed, time-limited tokens for the storage addresses the service hands out (blob downloads
// and presigned uploads): HMAC-SHA256 of a message under a secret kept in the data folder.
// Immutable after construction; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace vq::server {

// HMAC-SHA256 of `message` under `key`, lower-case hexadecimal.
std::string HmacSha256Hex(std::string_view key, std::string_view message);

// Compares two strings in time that depends only on their lengths.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

class Signer {
 public:
  explicit Signer(std::string secret) : secret_(std::move(secret)) {}
  std::string Sign(std::string_view message) const { return HmacSha256Hex(secret_, message); }
  bool Verify(std::string_view message, std::string_view signature) const {
    return ConstantTimeEqual(Sign(message), signature);
  }

 private:
  std::string secret_;
};

}  // namespace vq::server
