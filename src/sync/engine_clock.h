// EngineClock: the time and the timers of the background sync engine, so that its waits (the
// settle time after local changes, server checks, retries, the stall threshold) can be driven by
// hand in tests and benchmarks. systemClock() is the real one; ManualClock moves only when told.
//
// Thread-safety: every method may be called from any thread. Timer functions of systemClock()
// run on the clock's own thread, one at a time, and must be short; ManualClock runs them on the
// thread that calls Advance.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "base/timestamp.h"

namespace vq::sync {

using EngineDuration = std::chrono::nanoseconds;

class EngineClock {
 public:
  using TimerID = uint64_t;  // never 0

  virtual ~EngineClock() = default;
  virtual TimePoint Now() = 0;
  // Runs `fn` once, `delay` from now, unless cancelled first.
  virtual TimerID After(EngineDuration delay, std::function<void()> fn) = 0;
  // Cancels a timer that has not fired. When its function is running on another thread, waits
  // until it has returned, so that whatever it uses may go away afterwards. Unknown ids and 0
  // are ignored.
  virtual void Cancel(TimerID id) = 0;
};

// The wall clock, with one timer thread for the whole process, started on first use.
EngineClock& systemClock();

// A clock standing still until Advance moves it.
class ManualClock final : public EngineClock {
 public:
  explicit ManualClock(TimePoint start = TimePoint(std::chrono::hours(24 * 365 * 56)));

  TimePoint Now() override;
  TimerID After(EngineDuration delay, std::function<void()> fn) override;
  void Cancel(TimerID id) override;

  // Moves the time forward by `d`, running every timer that falls due on the way, in the order
  // of their times, each with the clock showing its time. Timers set by those functions run too
  // when they fall within `d`.
  void Advance(EngineDuration d);
  // How many timers are waiting to fire.
  size_t Pending();
  // How many timers were ever set, and waiting (in real time, at most `wait`) until there have
  // been at least `n`: for the timers other threads set.
  uint64_t TimersSet();
  bool WaitForTimersSet(uint64_t n, std::chrono::milliseconds wait);

 private:
  std::mutex mu_;
  std::condition_variable set_;
  TimePoint now_;
  TimerID next_ = 1;
  std::multimap<TimePoint, std::pair<TimerID, std::function<void()>>> timers_;
};

}  // namespace vq::sync
