// Account passwords as the service stores them: only a slow salted hash, in a text that names
// its algorithm and parameters so they can be raised later without losing old hashes:
//   pbkdf2-sha256$<iterations>$<salt, hex>$<derived key, hex>
// An empty stored text means the account has no password. Thread-safe (pure functions).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vq::server {

// PBKDF2-HMAC-SHA256 rounds of new hashes.
inline constexpr uint32_t kPasswordIterations = 600'000;

// Whether `password` may become an account's password: 8 to 1024 bytes.
Error CheckNewPassword(std::string_view password);

// A new hash of `password` under a fresh random salt.
std::string HashPassword(std::string_view password, uint32_t iterations = kPasswordIterations);

// Whether `password` matches `stored`, compared in constant time. False for an empty or
// unreadable `stored`, after as much work as a real check, so that the time taken tells nothing.
bool VerifyPassword(std::string_view password, std::string_view stored);

// Whether `stored` was made with weaker parameters than new hashes get.
bool PasswordNeedsRehash(std::string_view stored);

}  // namespace vq::server
