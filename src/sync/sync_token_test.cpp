/*
 * Draws tokens from newSyncToken and checks their shape character by character, then that two
 * draws differ.
 */
#include "sync/sync_token.h"

#include <gtest/gtest.h>

#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

TEST(SyncTokenTest, IsALowerCaseVersionFourUuid) {
  // Without the version mask one random token would still pass in 1 of 16 runs, so 32 are drawn.
  for (int i = 0; i < 32; ++i) {
    auto token = newSyncToken();
    ASSERT_OK(token);
    const std::string& t = *token;
    ASSERT_EQ(t.size(), 36u) << t;
    for (std::size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ(t[at], '-') << t;
    std::string digits = t;
    std::erase(digits, '-');
    EXPECT_EQ(digits.size(), 32u) << t;
    EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
    // Two groups and two dashes come first: 8 + 1 + 4 + 1 = 14.
    EXPECT_EQ(t[14], '4') << t;                                          // version
    EXPECT_NE(std::string("89ab").find(t[19]), std::string::npos) << t;  // variant 10xx
  }
  EXPECT_NE(*newSyncToken(), *newSyncToken());
}

}  // namespace
}  // namespace vq::sync
