#include "platform/crypto.h"

#include <gtest/gtest.h>

namespace vq::platform {
namespace {

TEST(Sha256Test, KnownDigests) {
  struct Case {
    std::string data;
    std::string want;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sha256Hex(c.data), c.want) << c.data.size();
}

TEST(Sha256Test, PiecewiseUpdatesEqualOneShot) {
  const std::string data = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  Sha256 hash;
  for (std::size_t i = 0; i < data.size(); i += 7) hash.Update(std::string_view(data).substr(i, 7));
  std::string hex = hash.FinishHex();
  EXPECT_EQ(hex, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(hex, Sha256Hex(data));
}

TEST(SecureRandomBytesTest, GivesRequestedLengthAndFreshBytes) {
  EXPECT_EQ(SecureRandomBytes(0), "");
  std::string a = SecureRandomBytes(32);
  std::string b = SecureRandomBytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);  // equal only with probability 2^-256
}

}  // namespace
}  // namespace vq::platform
