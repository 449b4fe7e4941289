/*
 * Provides SHA-256 hashing, random bytes and PBKDF2 key derivation on top of Windows BCrypt. A
 * hash object gets its handle in the constructor, takes data through Update and gives the digest
 * once through Finish, while the two free functions keep no state of their own. Failed BCrypt
 * calls that produce data end the process, so callers have no error to check and never receive a
 * half-filled result.
 */
#include "platform/crypto.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <cstdlib>

namespace vq::platform {

namespace {

// NTSTATUS is signed and error codes have the top bit set, so they are negative; 0xC000000D, for
// example, fails this test.
bool Succeeded(NTSTATUS status) { return status >= 0; }

// The SHA-256 provider, opened once for the process and shared by every hash object (BCrypt
// providers are safe to share between threads).
BCRYPT_ALG_HANDLE Sha256Provider() {
  // Initialising a function-local static is thread-safe, so two first callers still open one
  // provider. It stays open until the process ends.
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!Succeeded(::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) std::abort();
    return h;
  }();
  return provider;
}

// The HMAC-SHA256 provider PBKDF2 runs on, opened once like the one above.
BCRYPT_ALG_HANDLE HmacSha256Provider() {
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    // PBKDF2 needs a provider opened with the HMAC flag; the plain one above would be refused.
    if (!Succeeded(::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                 BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
      std::abort();
    }
    return h;
  }();
  return provider;
}

}  // namespace

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (!Succeeded(::BCryptCreateHash(Sha256Provider(), &state_->hash, nullptr, 0, nullptr, 0, 0)))
    std::abort();
}

Sha256::~Sha256() {
  if (state_->hash != nullptr) ::BCryptDestroyHash(state_->hash);
}

// May be called repeatedly; the pieces hash as if joined, and empty input changes nothing.
void Sha256::Update(std::string_view data) {
  // BCryptHashData takes a ULONG length; feed large inputs in pieces.
  constexpr std::size_t kChunk = 1u << 30;
  while (!data.empty()) {
    std::size_t n = data.size() < kChunk ? data.size() : kChunk;
    // BCrypt declares its input pointer non-const but only reads through it.
    auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
    if (!Succeeded(::BCryptHashData(state_->hash, bytes, static_cast<ULONG>(n), 0))) std::abort();
    data.remove_prefix(n);
  }
}

// Ends the computation: the handle was created without the reusable flag, so a later Update or
// Finish would fail and abort.
std::array<uint8_t, 32> Sha256::Finish() {
  std::array<uint8_t, 32> digest{};
  if (!Succeeded(::BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0))) {
    std::abort();
  }
  return digest;
}

std::string SecureRandomBytes(std::size_t n) {
  std::string out(n, '\0');
  auto* bytes = reinterpret_cast<PUCHAR>(out.data());
  constexpr std::size_t kChunk = 1u << 30;
  for (std::size_t done = 0; done < n;) {
    std::size_t step = n - done < kChunk ? n - done : kChunk;
    // The algorithm handle must be null when the system-preferred generator is asked for.
    if (!Succeeded(::BCryptGenRandom(nullptr, bytes + done, static_cast<ULONG>(step),
                                     BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      std::abort();
    }
    done += step;
  }
  return out;
}

std::string Pbkdf2HmacSha256(std::string_view password, std::string_view salt, uint32_t iterations,
                             std::size_t length) {
  std::string out(length, '\0');
  auto* pass = reinterpret_cast<PUCHAR>(const_cast<char*>(password.data()));
  auto* salt_bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(salt.data()));
  if (!Succeeded(::BCryptDeriveKeyPBKDF2(HmacSha256Provider(), pass, static_cast<ULONG>(password.size()),
                                         salt_bytes, static_cast<ULONG>(salt.size()), iterations,
                                         reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(length),
                                         0))) {
    std::abort();
  }
  return out;
}

}  // namespace vq::platform
