/*
 * Drives the throttle with a clock that is moved by hand, so lockouts of up to an hour are checked
 * without waiting. The tests report failures and successes and read the result through Wait alone.
 * Since Wait gives the longer of two waits, address and client are told apart by pairing one with
 * a partner that has no lockout.
 */
#include "server/signin_throttle.h"

#include <gtest/gtest.h>

namespace vq::server {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

void FailTimes(SigninThrottle& throttle, int n, std::string_view email, std::string_view client) {
  for (int i = 0; i < n; ++i) throttle.RecordFailure(email, client);
}

TEST(SigninThrottleTest, LocksAnAddressOrClientAfterRepeatedFailures) {
  FakeClock clock;
  SigninThrottle throttle(clock);
  FailTimes(throttle, SigninThrottle::kMaxFailures - 1, "ann@example.com", "192.0.2.1");
  EXPECT_EQ(throttle.Wait("ann@example.com", "192.0.2.1"), seconds(0)) << "not yet";
  // The fifth failure locks the address only if the other spelling lands on the same counter.
  throttle.RecordFailure("ANN@example.com", "192.0.2.1");  // addresses compare without case

  struct Case {
    std::string email, client;
    seconds wait;
  };
  const Case cases[] = {
      {"ann@example.com", "192.0.2.1", minutes(1)},
      {"ann@example.com", "198.51.100.9", minutes(1)},  // the address from anywhere
      {"bob@example.com", "192.0.2.1", minutes(1)},     // anything from the client
      {"bob@example.com", "198.51.100.9", seconds(0)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(throttle.Wait(c.email, c.client), c.wait) << c.email << " " << c.client;

  // 59.5 s into a lockout of 60 s, 0.5 s is left.
  clock.Advance(seconds(59) + std::chrono::milliseconds(500));
  EXPECT_EQ(throttle.Wait("ann@example.com", "192.0.2.1"), seconds(1)) << "rounded up";
  clock.Advance(seconds(1));
  EXPECT_EQ(throttle.Wait("ann@example.com", "192.0.2.1"), seconds(0));
}

TEST(SigninThrottleTest, EachLockoutLastsTwiceAsLongUpToTheCap) {
  FakeClock clock;
  SigninThrottle throttle(clock);
  // The seventh would be 64 minutes and is cut to 60.
  const seconds want[] = {minutes(1),  minutes(2),  minutes(4),  minutes(8),
                          minutes(16), minutes(32), minutes(60), minutes(60)};
  for (seconds w : want) {
    FailTimes(throttle, SigninThrottle::kMaxFailures, "ann@example.com", "192.0.2.1");
    EXPECT_EQ(throttle.Wait("ann@example.com", "192.0.2.1"), w);
    // A lockout is over at the very moment it ends, so the next round starts unlocked.
    clock.Advance(w);
  }
  // A day without failures forgets the lockouts.
  clock.Advance(SigninThrottle::kForget);
  // The locked pair last failed 25 hours ago (the 60-minute lockout plus kForget), so its counters
  // are dropped.
  throttle.RecordFailure("someone@example.com", "203.0.113.5");  // sweeps
  FailTimes(throttle, SigninThrottle::kMaxFailures, "ann@example.com", "192.0.2.1");
  EXPECT_EQ(throttle.Wait("ann@example.com", "192.0.2.1"), minutes(1));
}

TEST(SigninThrottleTest, OnlyFailuresWithinTheWindowCount) {
  FakeClock clock;
  SigninThrottle throttle(clock);
  FailTimes(throttle, SigninThrottle::kMaxFailures - 1, "ann@example.com", "192.0.2.1");
  // A failure exactly 15 minutes old is already outside the window, so the next one counts as 1 of
  // 5.
  clock.Advance(SigninThrottle::kWindow);
  throttle.RecordFailure("ann@example.com", "192.0.2.1");
  EXPECT_EQ(throttle.Wait("ann@example.com", "192.0.2.1"), seconds(0));
}

TEST(SigninThrottleTest, SuccessForgivesTheAddressButNotTheClient) {
  FakeClock clock;
  SigninThrottle throttle(clock);
  FailTimes(throttle, SigninThrottle::kMaxFailures - 1, "ann@example.com", "192.0.2.1");
  throttle.RecordSuccess("ann@example.com");
  // Comes from another client, so the wait below hangs on the address's count: 1 after the
  // success, where 5 would lock it.
  throttle.RecordFailure("ann@example.com", "198.51.100.9");
  EXPECT_EQ(throttle.Wait("ann@example.com", "198.51.100.9"), seconds(0)) << "the address starts afresh";
  // The first client's fifth failure; the address asked about next has none of its own.
  throttle.RecordFailure("bob@example.com", "192.0.2.1");
  EXPECT_EQ(throttle.Wait("carol@example.com", "192.0.2.1"), minutes(1)) << "the client's count goes on";
}

}  // namespace
}  // namespace vq::server
