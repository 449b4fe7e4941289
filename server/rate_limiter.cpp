/*
 * Admits or refuses each request by two measures per account, a counter for the current UTC day
 * and a queue of recent admission times, adding to them only once both limits have let the request
 * pass.
 */
#include "server/rate_limiter.h"

#include <algorithm>

namespace vq::server {

namespace {

// Whole seconds from `now` until `until`, rounded up, at least 1.
std::chrono::seconds SecondsUntil(TimePoint now, TimePoint until) {
  return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(until - now));
}

}  // namespace

std::optional<RateLimitRefusal> RateLimiter::Admit(int64_t account_id) {
  if (!enabled()) return std::nullopt;
  const TimePoint now = clock_.Now();
  std::lock_guard lock(mu_);
  Usage& u = usage_[account_id];

  const auto day_start = std::chrono::floor<std::chrono::days>(now);
  const int64_t today = day_start.time_since_epoch().count();
  // The initial day of -1 brings an account's first request through here too.
  if (u.day != today) {
    u.day = today;
    u.day_count = 0;
  }
  if (limits_.per_day > 0 && u.day_count >= limits_.per_day) {
    return RateLimitRefusal{kDailyScope, limits_.per_day,
                            SecondsUntil(now, day_start + std::chrono::days(1))};
  }

  const std::chrono::seconds window = limits_.burst_window;
  while (!u.recent.empty() && u.recent.front() + window <= now) u.recent.pop_front();
  // The oldest entry leaving frees the next slot: with burst 3, a 60 s window and admissions at 0,
  // 10 and 20 s, a request at 30.5 s waits 29.5 s, told as 30.
  if (limits_.burst > 0 && static_cast<int64_t>(u.recent.size()) >= limits_.burst) {
    return RateLimitRefusal{kBurstScope, limits_.burst, SecondsUntil(now, u.recent.front() + window)};
  }

  if (limits_.burst > 0) u.recent.push_back(now);
  ++u.day_count;
  return std::nullopt;
}

}  // namespace vq::server
