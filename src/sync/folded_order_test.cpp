/*
 * Pins the sort order, the replacement of equal keys and both searches on one small list with
 * mixed letter case and a non-ASCII letter.
 */
#include "sync/folded_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vq::sync {
namespace {

struct Item {
  std::string Path;
};

TEST(FoldedOrderTest, OrdersByLowerCasedPathAndKeepsTheLastOfEachKey) {
  const std::vector<Item> items = {{"b.md"}, {"Ärger.md"}, {"A/x.md"}, {"B.MD"}, {"a/"}, {"a/X.md"}};
  const FoldedOrder order = FoldedOrder::Of(items);

  std::vector<std::string> keys;
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < order.size(); ++i) {
    keys.emplace_back(order.key(i));
    positions.push_back(order.item(i));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"a/", "a/x.md", "b.md", "ärger.md"}));
  // Items 0 and 3 both fold to "b.md", items 2 and 5 to "a/x.md"; the later ones, 3 and 5, remain.
  EXPECT_EQ(positions, (std::vector<std::size_t>{4, 5, 3, 1}));

  EXPECT_EQ(order.find("b.md"), 3u);
  EXPECT_EQ(order.find("ärger.md"), 1u);
  EXPECT_EQ(order.find("B.md"), FoldedOrder::kNone);  // keys are looked up already lowered
  EXPECT_EQ(order.find("c.md"), FoldedOrder::kNone);
  EXPECT_EQ(order.lowerBound("a/"), 0u);
  EXPECT_EQ(order.lowerBound("a/y"), 2u);
  EXPECT_EQ(order.lowerBound("zz"), 3u);  // bytes of UTF-8 letters sort after ASCII
  // "ä" starts with byte 0xC3, above 'z' but below 0xF4, so this bound lies past all four keys.
  EXPECT_EQ(order.lowerBound("\xf4"), 4u);
}

}  // namespace
}  // namespace vq::sync
