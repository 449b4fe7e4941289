#include "sync/heartbeat.h"

#include <fmt/format.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "httpx/errors.h"

namespace vq::sync {

namespace {

using Clock = std::chrono::steady_clock;

// What the task and its stopper share.
struct Signal {
  std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;
};

// Owns the task: stopping it, from the returned function or when the last copy of that function
// goes away, happens once.
class Heartbeat {
 public:
  explicit Heartbeat(std::thread task, std::shared_ptr<Signal> signal)
      : task_(std::move(task)), signal_(std::move(signal)) {}
  Heartbeat(const Heartbeat&) = delete;
  Heartbeat& operator=(const Heartbeat&) = delete;
  ~Heartbeat() { Stop(); }

  void Stop() {
    std::call_once(stopped_, [this] {
      {
        std::lock_guard lock(signal_->mu);
        signal_->stopping = true;
      }
      signal_->cv.notify_all();
      task_.join();
    });
  }

 private:
  std::thread task_;
  std::shared_ptr<Signal> signal_;
  std::once_flag stopped_;
};

void renewUntilStopped(const Client& client, const std::string& projectID, const std::string& projectName,
                       const std::string& holder, std::ostream& out, std::chrono::milliseconds interval,
                       Signal& signal) {
  Clock::time_point next = Clock::now() + interval;
  std::unique_lock lock(signal.mu);
  while (!signal.cv.wait_until(lock, next, [&] { return signal.stopping; })) {
    lock.unlock();
    Error err = client.Renew(projectID, projectName, holder);
    if (!err.ok()) {
      // Another holder has the lock: this pass lost it, and its next request will say so.
      if (err.Is(httpx::ErrSyncInProgress())) return;
      out << fmt::format("  Warning: sync-lock heartbeat failed: {}\n", err);
    }
    // Like a ticker: the beats keep their cadence, and a renewal slower than the interval is
    // followed by one more at once rather than by a burst.
    next += interval;
    if (const Clock::time_point now = Clock::now(); next < now) next = now;
    lock.lock();
  }
}

}  // namespace

std::function<void()> startSyncHeartbeat(const Client& client, std::string projectID, std::string projectName,
                                         std::string holder, std::ostream& out,
                                         std::chrono::milliseconds interval) {
  auto signal = std::make_shared<Signal>();
  std::thread task([&client, projectID = std::move(projectID), projectName = std::move(projectName),
                    holder = std::move(holder), &out, interval, signal] {
    renewUntilStopped(client, projectID, projectName, holder, out, interval, *signal);
  });
  auto beat = std::make_shared<Heartbeat>(std::move(task), std::move(signal));
  return [beat] { beat->Stop(); };
}

}  // namespace vq::sync
