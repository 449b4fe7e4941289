#include "platform/local_time.h"

#include <gtest/gtest.h>
#include <time.h>

#include "platform/env.h"

namespace vq::platform {
namespace {

// The offset follows TZ, daylight saving included (POSIX TZ rules need no zone database).
TEST(LocalUtcOffsetTest, FollowsTheZoneAndItsDaylightSaving) {
  const std::optional<std::string> saved = GetEnv("TZ");
  SetEnv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  tzset();
  using namespace std::chrono;
  const auto winter = sys_days(year(2026) / January / 15);
  const auto summer = sys_days(year(2026) / July / 15);
  EXPECT_EQ(LocalUtcOffset(winter), hours(1));
  EXPECT_EQ(LocalUtcOffset(summer), hours(2));
  SetEnv("TZ", "EST5");
  tzset();
  EXPECT_EQ(LocalUtcOffset(summer), hours(-5));
  if (saved) {
    SetEnv("TZ", *saved);
  } else {
    UnsetEnv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace vq::platform
