// RateLimiter: how many API requests each account may make, over a sliding window of a minute
// unless set otherwise ("burst") and over a UTC calendar day ("daily"). A refused request is not counted, so a client that
// waits the time it is told always gets through.
// The counters live in memory and start afresh when the server starts; the limits are a tool
// for exercising clients, not an accounting record.
// Thread-safe: Admit() takes a mutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "server/clock.h"

namespace vq::server {

inline constexpr std::string_view kBurstScope = "burst";
inline constexpr std::string_view kDailyScope = "daily";

struct RateLimits {
  int64_t burst = 0;  // requests in any `burst_window`; 0 means no limit
  // A window shorter than the minute lets a test meet the limit often without long waits.
  std::chrono::seconds burst_window{60};
  int64_t per_day = 0;  // requests per UTC day; 0 means no limit
};

struct RateLimitRefusal {
  std::string_view scope;  // kBurstScope or kDailyScope
  int64_t limit = 0;
  std::chrono::seconds retry_after{1};  // until a request would be admitted; at least 1 second
};

class RateLimiter {
 public:
  RateLimiter(const Clock& clock, RateLimits limits) : clock_(clock), limits_(limits) {}

  bool enabled() const { return limits_.burst > 0 || limits_.per_day > 0; }
  // Counts one request of the account, or says why it is refused. The daily quota is checked
  // first: once it is spent, waiting for the minute does not help.
  std::optional<RateLimitRefusal> Admit(int64_t account_id);

 private:
  struct Usage {
    std::deque<TimePoint> recent;  // admitted within the burst window, oldest first
    int64_t day = -1;              // days since the epoch (UTC) that day_count counts
    int64_t day_count = 0;
  };

  const Clock& clock_;
  RateLimits limits_;
  std::mutex mu_;
  std::unordered_map<int64_t, Usage> usage_;
};

}  // namespace vq::server
