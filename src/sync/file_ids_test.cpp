/*
 * Checks that lookups ignore letter case and that ids recorded by several threads at once are
 * kept.
 */
#include "sync/file_ids.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vq::sync {
namespace {

TEST(FileIDsTest, ByPathInAnyLetterCase) {
  fileIDs ids;
  ids.set("Maps/Town.png", "id-1");
  ids.set("maps/town.png", "");  // an empty id changes nothing
  EXPECT_EQ(ids.get("MAPS/TOWN.PNG"), "id-1");
  EXPECT_EQ(ids.get("other.md"), "");
}

TEST(FileIDsTest, ParallelUploadsRecordTheirIds) {
  fileIDs ids;
  std::vector<std::thread> uploads;
  for (int t = 0; t < 8; ++t) {
    uploads.emplace_back([&ids, t] {
      for (int i = 0; i < 200; ++i)
        ids.set("f" + std::to_string(t * 1000 + i) + ".png", "id" + std::to_string(i));
    });
  }
  for (std::thread& u : uploads) u.join();
  // Thread 3 ends with key "f3199.png", asked for here as "F3199.PNG"; steps of 1000 exceed the
  // 200 writes, so no two threads share a key.
  for (int t = 0; t < 8; ++t) EXPECT_EQ(ids.get("F" + std::to_string(t * 1000 + 199) + ".PNG"), "id199");
}

}  // namespace
}  // namespace vq::sync
