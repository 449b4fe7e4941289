#include "base/hex.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

TEST(HexEncodeTest, TwoLowerCaseDigitsPerByte) {
  EXPECT_EQ(HexEncode(""), "");
  EXPECT_EQ(HexEncode(std::string("\x00\x0f\xa5\xff", 4)), "000fa5ff");
}

}  // namespace
}  // namespace vq
