#include "sync/position_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vq::sync {
namespace {

// Keys whose hashes meet (here: all of them, through a constant hash) are told apart by the
// caller's comparison, across growth; an equal key replaces the position.
TEST(PositionTableTest, FindsEveryKeyThroughCollisionsAndGrowth) {
  for (bool same_hash : {false, true}) {
    std::vector<std::string> keys;
    PositionTable table;
    auto hash = [&](const std::string& k) { return same_hash ? 7u : PositionTable::HashKey(k); };
    for (uint32_t i = 0; i < 500; ++i) {
      keys.push_back("key-" + std::to_string(i));
      table.Put(hash(keys[i]), i, [&](uint32_t at) { return keys[at] == keys[i]; });
    }
    for (uint32_t i = 0; i < 500; ++i) {
      EXPECT_EQ(table.Find(hash(keys[i]), [&](uint32_t at) { return keys[at] == keys[i]; }), i);
    }
    const std::string absent = "absent";
    EXPECT_EQ(table.Find(hash(absent), [&](uint32_t at) { return keys[at] == absent; }),
              PositionTable::kNone);

    keys.push_back("key-3");
    table.Put(hash(keys.back()), 500, [&](uint32_t at) { return keys[at] == "key-3"; });
    EXPECT_EQ(table.Find(hash(keys[3]), [&](uint32_t at) { return keys[at] == "key-3"; }), 500u);
  }
}

}  // namespace
}  // namespace vq::sync
