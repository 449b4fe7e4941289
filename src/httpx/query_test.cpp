#include "httpx/query.h"

#include <gtest/gtest.h>

namespace vq::httpx {
namespace {

TEST(QueryTest, EncodesAsAFormDoesWithKeysInOrder) {
  EXPECT_EQ(EncodeQuery(
                {{"projectName", "@ann/Dark Tower"}, {"limit", "20"}, {"path", "Library/NPCs/Zoë & co.md"}}),
            "limit=20&path=Library%2FNPCs%2FZo%C3%AB+%26+co.md&projectName=%40ann%2FDark+Tower");
  EXPECT_EQ(QueryEscape("a-b_c.d~e+f=g?h#i%"), "a-b_c.d~e%2Bf%3Dg%3Fh%23i%25");
  EXPECT_EQ(EncodeQuery({}), "");
}

}  // namespace
}  // namespace vq::httpx
