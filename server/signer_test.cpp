#include "server/signer.h"

#include <gtest/gtest.h>

namespace vq::server {
namespace {

TEST(SignerTest, HmacMatchesRfc4231Vectors) {
  // Test cases 1, 2 and 6 of RFC 4231 (the last has a key longer than one block).
  EXPECT_EQ(HmacSha256Hex(std::string(20, '\x0b'), "Hi There"),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(HmacSha256Hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(HmacSha256Hex(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(SignerTest, VerifiesOnlyItsOwnSignatures) {
  Signer a("secret-a"), b("secret-b");
  std::string sig = a.Sign("get\nabc\n100");
  EXPECT_TRUE(a.Verify("get\nabc\n100", sig));
  EXPECT_FALSE(a.Verify("get\nabc\n101", sig));
  EXPECT_FALSE(b.Verify("get\nabc\n100", sig));
  EXPECT_FALSE(a.Verify("get\nabc\n100", sig.substr(1)));
}

}  // namespace
}  // namespace vq::server
