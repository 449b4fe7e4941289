/*
 * Runs handlers on detached threads while keeping each lane in order. A click copies its item's
 * handler into the lane's queue, and one drain thread per lane empties that queue, calling
 * handlers with the mutex released. Wait and Close sleep until the count of live threads, kept
 * under the same mutex, reaches zero.
 */
#include "tray/click_tasks.h"

#include <thread>

namespace vq::tray {

void ClickTasks::Handle(Key key, std::function<void()> fn, Gate gate, std::optional<Key> lane) {
  std::lock_guard lock(mu_);
  const Key laneKey = lane.value_or(key);
  items_[key] = Item{laneKey, std::move(fn)};
  Lane& l = lanes_[laneKey];
  // Arming sticks: adding a held item to an open lane leaves the lane open.
  l.armed = l.armed || gate == Gate::kOpen;
}

void ClickTasks::ArmAll() {
  std::lock_guard lock(mu_);
  for (auto& [key, lane] : lanes_) {
    lane.armed = true;
    startDrain(key, lane);
  }
}

void ClickTasks::Click(Key key) {
  std::lock_guard lock(mu_);
  auto it = items_.find(key);
  if (closed_ || it == items_.end()) return;
  Lane& lane = lanes_[it->second.lane];
  lane.queue.push_back(it->second.fn);
  startDrain(it->second.lane, lane);
}

void ClickTasks::startDrain(Key laneKey, Lane& lane) {
  // A running drain needs no second thread: it rechecks the queue under mu_ before it clears
  // running.
  if (!lane.armed || lane.running || lane.queue.empty() || closed_) return;
  lane.running = true;
  startThread([this, laneKey] {
    std::unique_lock lock(mu_);
    Lane& l = lanes_[laneKey];
    while (!l.queue.empty() && !closed_) {
      std::function<void()> fn = std::move(l.queue.front());
      l.queue.pop_front();
      lock.unlock();
      fn();
      // Destroys the handler's captures while mu_ is free, so their destructors may call back in.
      fn = nullptr;
      lock.lock();
    }
    l.running = false;
  });
}

void ClickTasks::Spawn(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  if (closed_) return;
  startThread(std::move(fn));
}

void ClickTasks::startThread(std::function<void()> fn) {
  ++active_;
  ++started_;
  std::thread([this, fn = std::move(fn)]() mutable {
    {
      // What the task holds goes before the count does, so nothing of it outlives Close.
      std::function<void()> task = std::move(fn);
      task();
    }
    std::lock_guard lock(mu_);
    --active_;
    // Notified with mu_ still held, so Close can't return, and idle_ be destroyed, before this
    // call.
    idle_.notify_all();
  }).detach();
}

void ClickTasks::Wait() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return active_ == 0; });
}

uint64_t ClickTasks::Started() {
  std::lock_guard lock(mu_);
  return started_;
}

void ClickTasks::Close() {
  std::unique_lock lock(mu_);
  closed_ = true;
  idle_.wait(lock, [&] { return active_ == 0; });
}

}  // namespace vq::tray
