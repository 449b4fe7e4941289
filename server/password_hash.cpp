/*
 * Turns passwords into self-describing hash texts and checks passwords against them. HashPassword
 * writes the rounds, salt and key that Parse later reads back, so a check repeats the derivation
 * with the stored parameters rather than today's. VerifyPassword and PasswordNeedsRehash both rely
 * on Parse to refuse damaged text.
 */
#include "server/password_hash.h"

#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <vector>

#include "base/hex.h"
#include "platform/crypto.h"

namespace vq::server {

namespace {

constexpr std::string_view kAlgorithm = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kKeyBytes = 32;
// Stored hashes with more rounds than this are refused, so a damaged row cannot stall a check.
constexpr uint32_t kMaxIterations = 10'000'000;

// Reads two digits per byte, so "4a" gives one byte of value 74. An odd length is refused, and so
// is a pair such as "1g", where parsing stops after one digit. Empty input gives an empty string,
// which Parse has to refuse itself.
std::optional<std::string> Unhex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    if (ec != std::errc() || end != hex.data() + i + 2) return std::nullopt;
    out.push_back(static_cast<char>(value));
  }
  return out;
}

struct Parsed {
  uint32_t iterations = 0;
  std::string salt;
  std::string key;
};

std::optional<Parsed> Parse(std::string_view stored) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t end = stored.find('$', start);
    // With no further separator, npos as the length takes the rest of the text. An empty text thus
    // gives one empty part and fails the count of four.
    parts.push_back(stored.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (parts.size() != 4 || parts[0] != kAlgorithm) return std::nullopt;
  Parsed p;
  auto [end, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), p.iterations);
  // The number must fill its whole part: "x" fails to parse, "10x" stops early, and 99999999999
  // overflows 32 bits.
  if (ec != std::errc() || end != parts[1].data() + parts[1].size() || p.iterations == 0 ||
      p.iterations > kMaxIterations) {
    return std::nullopt;
  }
  auto salt = Unhex(parts[2]);
  auto key = Unhex(parts[3]);
  if (!salt || !key || salt->empty() || key->empty()) return std::nullopt;
  p.salt = std::move(*salt);
  p.key = std::move(*key);
  return p;
}

}  // namespace

Error CheckNewPassword(std::string_view password) {
  // Both limits are inclusive, so 8 and 1024 bytes pass.
  if (password.size() < 8) return Error::New("password too short: use at least 8 characters");
  if (password.size() > 1024) return Error::New("password too long: use at most 1024 bytes");
  return Error();
}

std::string HashPassword(std::string_view password, uint32_t iterations) {
  std::string salt = platform::SecureRandomBytes(kSaltBytes);
  std::string key = platform::Pbkdf2HmacSha256(password, salt, iterations, kKeyBytes);
  return fmt::format("{}${}${}${}", kAlgorithm, iterations, HexEncode(salt), HexEncode(key));
}

bool VerifyPassword(std::string_view password, std::string_view stored) {
  std::optional<Parsed> p = Parse(stored);
  if (!p) {
    // No password, or none that can match: spend the time of a check all the same.
    (void)platform::Pbkdf2HmacSha256(password, std::string(kSaltBytes, '\0'), kPasswordIterations, kKeyBytes);
    return false;
  }
  // The key is derived at the stored key's length, so both sides compare at equal size.
  return platform::ConstantTimeEqual(
      platform::Pbkdf2HmacSha256(password, p->salt, p->iterations, p->key.size()), p->key);
}

bool PasswordNeedsRehash(std::string_view stored) {
  std::optional<Parsed> p = Parse(stored);
  // Text that cannot be parsed gives false, as there is no hash to renew.
  return p &&
         (p->iterations < kPasswordIterations || p->salt.size() < kSaltBytes || p->key.size() < kKeyBytes);
}

}  // namespace vq::server
