/*
 * Checks that a signature verifies only with the same secret, the same message and its full
 * length, here by changing one at a time.
 */
#include "server/signer.h"

#include <gtest/gtest.h>

namespace vq::server {
namespace {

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
