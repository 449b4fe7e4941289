#include "server/rate_limiter.h"

#include <gtest/gtest.h>

namespace vq::server {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int64_t kAlice = 1;
constexpr int64_t kBob = 2;

// The fake clock starts at 08:00:00 UTC.
TEST(RateLimiter, BurstRefusesUntilTheOldestRequestLeavesTheMinute) {
  FakeClock clock;
  RateLimiter limiter(clock, {.burst = 3});
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(limiter.Admit(kAlice)) << "request " << i;
    clock.Advance(seconds(10));
  }
  clock.Advance(milliseconds(500));  // 30.5 s after the first request
  auto refused = limiter.Admit(kAlice);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->scope, kBurstScope);
  EXPECT_EQ(refused->limit, 3);
  EXPECT_EQ(refused->retry_after, seconds(30));  // 29.5 s, rounded up
  // Refusals are not counted, and other accounts have their own budget.
  EXPECT_TRUE(limiter.Admit(kAlice));
  EXPECT_FALSE(limiter.Admit(kBob));

  clock.Advance(milliseconds(29'500));  // the first request is now a minute old
  EXPECT_FALSE(limiter.Admit(kAlice));
  refused = limiter.Admit(kAlice);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->retry_after, seconds(10));
}

TEST(RateLimiter, AShorterWindowRefusesAndAdmitsWithinIt) {
  FakeClock clock;
  RateLimiter limiter(clock, {.burst = 2, .burst_window = seconds(5)});
  EXPECT_FALSE(limiter.Admit(kAlice));
  clock.Advance(seconds(1));
  EXPECT_FALSE(limiter.Admit(kAlice));
  auto refused = limiter.Admit(kAlice);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->retry_after, seconds(4));
  clock.Advance(seconds(4));  // the first request is now five seconds old
  EXPECT_FALSE(limiter.Admit(kAlice));
  EXPECT_TRUE(limiter.Admit(kAlice));
}

TEST(RateLimiter, RetryAfterIsAtLeastOneSecond) {
  FakeClock clock;
  RateLimiter limiter(clock, {.burst = 1});
  EXPECT_FALSE(limiter.Admit(kAlice));
  clock.Advance(milliseconds(59'999));
  auto refused = limiter.Admit(kAlice);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->retry_after, seconds(1));
}

TEST(RateLimiter, DailyQuotaLastsUntilUtcMidnightAndComesFirst) {
  FakeClock clock;
  RateLimiter limiter(clock, {.burst = 2, .per_day = 2});
  EXPECT_FALSE(limiter.Admit(kAlice));
  EXPECT_FALSE(limiter.Admit(kAlice));
  // Both budgets are spent; only the daily one says when waiting helps.
  auto refused = limiter.Admit(kAlice);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->scope, kDailyScope);
  EXPECT_EQ(refused->limit, 2);
  EXPECT_EQ(refused->retry_after, hours(16));

  clock.Advance(hours(15) + std::chrono::minutes(59) + seconds(58) + milliseconds(500));
  refused = limiter.Admit(kAlice);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->scope, kDailyScope);
  EXPECT_EQ(refused->retry_after, seconds(2));

  clock.Advance(seconds(2));  // 00:00:00.5 the next day
  EXPECT_FALSE(limiter.Admit(kAlice));
  EXPECT_FALSE(limiter.Admit(kAlice));
  EXPECT_TRUE(limiter.Admit(kAlice));
}

TEST(RateLimiter, NoLimitsAdmitEverything) {
  FakeClock clock;
  RateLimiter limiter(clock, {});
  EXPECT_FALSE(limiter.enabled());
  for (int i = 0; i < 1000; ++i) ASSERT_FALSE(limiter.Admit(kAlice));
}

}  // namespace
}  // namespace vq::server
