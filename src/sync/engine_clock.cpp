/*
 * Keeps pending timers in a multimap ordered by due time, once for real time and once for a clock
 * moved by hand. A mutex guards each map, and functions are taken out of it and run with the mutex
 * released, so they may set or cancel timers themselves. The real clock's thread sleeps until the
 * earliest entry is due; the manual one fires entries from inside Advance.
 */
#include "sync/engine_clock.h"

#include <thread>

namespace vq::sync {

namespace {

// One thread serves every timer of the process: the engine's timers only set flags.
class SystemClock final : public EngineClock {
 public:
  SystemClock() : thread_([this] { run(); }) { thread_.detach(); }

  TimePoint Now() override { return std::chrono::system_clock::now(); }

  TimerID After(EngineDuration delay, std::function<void()> fn) override {
    std::lock_guard<std::mutex> lock(mu_);
    TimerID id = next_++;
    // Due times use the steady clock, so setting the wall clock does not shift a delay; equal due
    // times fire in the order they were set.
    timers_.emplace(std::chrono::steady_clock::now() + delay, std::make_pair(id, std::move(fn)));
    // Wakes the timer thread, since the new timer may be due before the one it is sleeping for.
    changed_.notify_all();
    return id;
  }

  void Cancel(TimerID id) override {
    if (id == 0) return;
    std::unique_lock<std::mutex> lock(mu_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->second.first == id) {
        timers_.erase(it);
        return;
      }
    }
    // A function that cancels its own timer would otherwise wait here for itself forever.
    if (std::this_thread::get_id() == runner_) return;
    changed_.wait(lock, [&] { return running_ != id; });
  }

 private:
  using Steady = std::chrono::steady_clock;

  void run() {
    std::unique_lock<std::mutex> lock(mu_);
    runner_ = std::this_thread::get_id();
    for (;;) {
      if (timers_.empty()) {
        changed_.wait(lock);
        continue;
      }
      auto first = timers_.begin();
      // A copy: while this thread waits, Cancel may erase the timer and its key with it.
      const Steady::time_point due = first->first;
      if (due > Steady::now()) {
        changed_.wait_until(lock, due);
        continue;
      }
      auto [id, fn] = std::move(first->second);
      timers_.erase(first);
      // Set under the same lock as the erase, so Cancel finds the timer either in the map or
      // running.
      running_ = id;
      lock.unlock();
      fn();
      lock.lock();
      running_ = 0;
      changed_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable changed_;
  std::multimap<Steady::time_point, std::pair<TimerID, std::function<void()>>> timers_;
  TimerID next_ = 1;
  TimerID running_ = 0;
  std::thread::id runner_;
  // Declared last, so the members that run() uses are initialised before the thread starts.
  std::thread thread_;
};

}  // namespace

EngineClock& systemClock() {
  // Never destroyed: its detached thread may still be waiting when the program ends.
  static SystemClock* clock = new SystemClock();
  return *clock;
}

ManualClock::ManualClock(TimePoint start) : now_(start) {}

TimePoint ManualClock::Now() {
  std::lock_guard<std::mutex> lock(mu_);
  return now_;
}

EngineClock::TimerID ManualClock::After(EngineDuration delay, std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(mu_);
  TimerID id = next_++;
  timers_.emplace(now_ + std::chrono::duration_cast<TimePoint::duration>(delay),
                  std::make_pair(id, std::move(fn)));
  set_.notify_all();
  return id;
}

void ManualClock::Cancel(TimerID id) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.first == id) {
      timers_.erase(it);
      return;
    }
  }
}

void ManualClock::Advance(EngineDuration d) {
  std::unique_lock<std::mutex> lock(mu_);
  const TimePoint target = now_ + std::chrono::duration_cast<TimePoint::duration>(d);
  // The earliest timer is looked up afresh each round, because a function may add or cancel some.
  // With a timer at 1 s that sets another 1 s later, Advance(2 s) runs both.
  while (!timers_.empty() && timers_.begin()->first <= target) {
    auto first = timers_.begin();
    now_ = first->first;
    std::function<void()> fn = std::move(first->second.second);
    timers_.erase(first);
    lock.unlock();
    fn();
    lock.lock();
  }
  now_ = target;
}

size_t ManualClock::Pending() {
  std::lock_guard<std::mutex> lock(mu_);
  return timers_.size();
}

bool ManualClock::WaitForTimersSet(uint64_t n, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mu_);
  // Ids count up from 1, so next_ - 1 is the number ever set, fired and cancelled ones included.
  return set_.wait_for(lock, wait, [&] { return next_ - 1 >= n; });
}

uint64_t ManualClock::TimersSet() {
  std::lock_guard<std::mutex> lock(mu_);
  return next_ - 1;
}

}  // namespace vq::sync
