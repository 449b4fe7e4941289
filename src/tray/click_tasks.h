// ClickTasks: the background tasks of the tray. Each clickable item has a handler that acts on
// its clicks one after the other on a thread of its own, so a slow handler (an engine stop, a
// sign-in) never holds up the icon's loop or another item; a click that comes while its handler
// is busy waits its turn. Several items may share one lane, acting in the order of their clicks.
// Handlers registered as held keep their clicks until Arm, as the tray holds most clicks until
// the first passes are done. Other one-off background work runs through Spawn, so that Wait and
// Close see it too.
//
// Thread-safety: every method may be called from any thread; handlers may call Spawn and Click
// but not Wait or Close.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace vq::tray {

class ClickTasks {
 public:
  using Key = int;
  enum class Gate { kOpen, kHeld };

  ClickTasks() = default;
  ClickTasks(const ClickTasks&) = delete;
  ClickTasks& operator=(const ClickTasks&) = delete;
  ~ClickTasks() { Close(); }

  // What a click on `key` does, and the lane it waits in (its own unless given).
  void Handle(Key key, std::function<void()> fn, Gate gate, std::optional<Key> lane = std::nullopt);
  // Lets every held lane act, on the clicks it kept too.
  void ArmAll();
  // One click: queued behind the lane's running click, if any. Unknown keys are ignored.
  void Click(Key key);
  // Runs `fn` once in the background.
  void Spawn(std::function<void()> fn);
  // Blocks until no handler and no spawned task runs or has work waiting (held clicks aside).
  void Wait();
  // How many tasks were ever started: unchanged across a Wait means nothing new came.
  uint64_t Started();
  // Takes no more work and waits for what runs.
  void Close();

 private:
  struct Lane {
    std::deque<std::function<void()>> queue;
    bool armed = false;
    bool running = false;
  };
  struct Item {
    Key lane;
    std::function<void()> fn;
  };
  void startDrain(Key laneKey, Lane& lane);    // mu_ held
  void startThread(std::function<void()> fn);  // mu_ held

  std::mutex mu_;
  std::condition_variable idle_;
  std::map<Key, Item> items_;
  std::map<Key, Lane> lanes_;
  int active_ = 0;  // threads running
  uint64_t started_ = 0;
  bool closed_ = false;
};

}  // namespace vq::tray
