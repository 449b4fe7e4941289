// The service's source of the current time, replaceable in tests (lock expiry, signed-address
// lifetimes). SystemClock is thread-safe; FakeClock is guarded by its own mutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace vq::server {

using TimePoint = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
};

class SystemClock : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::system_clock::now(); }
};

class FakeClock : public Clock {
 public:
  explicit FakeClock(TimePoint start = TimePoint(std::chrono::seconds(1'800'000'000))) : now_(start) {}
  TimePoint Now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  void Advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mu_);
    now_ += by;
  }

 private:
  mutable std::mutex mu_;
  TimePoint now_;
};

inline int64_t UnixMillis(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
inline int64_t UnixNanos(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// RFC 3339 in UTC with nanoseconds, for example 2026-12-15T02:30:00.123456789Z.
std::string FormatTimestampNanos(int64_t unix_nanos);

}  // namespace vq::server
