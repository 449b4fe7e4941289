/*
 * Checks the resident-memory figures against a block of known size.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace vq::platform {
namespace {

TEST(MemoryTest, ResidentMemoryGrowsWithWhatIsTouched) {
  const int64_t before = ResidentBytes();
  ASSERT_GT(before, 0);
  constexpr std::size_t kSize = 64 << 20;
  auto block = std::make_unique<char[]>(kSize);
  std::memset(block.get(), 1, kSize);
  ASSERT_EQ(block[kSize - 1], 1);
  // Only half of the 64 MiB must show, which leaves 32 MiB of slack.
  EXPECT_GE(ResidentBytes(), before + static_cast<int64_t>(kSize) / 2);
  block.reset();
  // The peak must still count the block after its release.
  EXPECT_GE(PeakResidentBytes(), before + static_cast<int64_t>(kSize) / 2);
}

}  // namespace
}  // namespace vq::platform
