// SHA-256, secure random bytes and PBKDF2 from the operating system's crypto provider (OpenSSL's
// libcrypto on POSIX, BCrypt on Windows), and Ed25519 from OpenSSL's libcrypto on both (BCrypt
// has none). Sha256 objects are not shared between threads; the free functions are thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vq::platform {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::string_view data);
  std::array<uint8_t, 32> Finish();
  // Lower-case hexadecimal of the digest.
  std::string FinishHex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Lower-case hexadecimal SHA-256 of `data`.
std::string Sha256Hex(std::string_view data);

// HMAC-SHA256 of `message` under `key`, lower-case hexadecimal.
std::string HmacSha256Hex(std::string_view key, std::string_view message);

// Compares two strings in time that depends only on their lengths.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

// Fills `out` with `n` bytes from the secure random source. Aborts if the source fails, which
// on a working system it does not.
std::string SecureRandomBytes(std::size_t n);

// PBKDF2 with HMAC-SHA256 (RFC 8018): `length` bytes derived from `password` and `salt` in
// `iterations` rounds. Aborts if the provider fails, which for valid arguments it does not.
std::string Pbkdf2HmacSha256(std::string_view password, std::string_view salt, uint32_t iterations,
                             std::size_t length);

// Ed25519 (RFC 8032): whether `signature` (64 bytes) is `public_key`'s (32 bytes) over
// `message`. Keys or signatures of the wrong size do not verify.
bool Ed25519Verify(std::string_view public_key, std::string_view message, std::string_view signature);

struct Ed25519Signature {
  std::string signature;   // 64 bytes
  std::string public_key;  // 32 bytes, the signer's
};

// Signs `message` with a private key in PEM form, as `openssl genpkey -algorithm ed25519` writes
// it. An error when the text holds no Ed25519 private key.
Result<Ed25519Signature> Ed25519Sign(std::string_view private_key_pem, std::string_view message);

}  // namespace vq::platform
