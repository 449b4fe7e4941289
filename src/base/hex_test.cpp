/*
 * Checks both directions of the hexadecimal conversion, including empty input and refused text.
 */
#include "base/hex.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

TEST(HexEncodeTest, TwoLowerCaseDigitsPerByte) {
  EXPECT_EQ(HexEncode(""), "");
  // The explicit length is needed because the data starts with a zero byte, which would otherwise
  // end the string.
  EXPECT_EQ(HexEncode(std::string("\x00\x0f\xa5\xff", 4)), "000fa5ff");
}

TEST(HexDecodeTest, BothCasesBackToBytesAndRefusesOthers) {
  EXPECT_EQ(HexDecode(""), "");
  EXPECT_EQ(HexDecode("000fA5ff"), std::string("\x00\x0f\xa5\xff", 4));
  for (std::string_view bad : {"0", "0g", "zz", "00 1", "0x00"}) EXPECT_EQ(HexDecode(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace vq
