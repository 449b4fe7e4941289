// A fixed set of threads that run the tasks of a batch side by side, for work that mostly waits
// on the disk, such as flushing many files: the file system commits the flushes that wait
// together in one go. The threads are made once, at the first batch, since making threads for
// every batch costs about as much as the flushes themselves.
// Thread-safe: batches from many threads share the threads, each caller working on its own
// batch too, so a batch always finishes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/result.h"

namespace vq::server {

class SideBySide {
 public:
  // Up to `threads` helpers besides the caller.
  explicit SideBySide(size_t threads) : wanted_(threads) {}
  ~SideBySide();
  SideBySide(const SideBySide&) = delete;
  SideBySide& operator=(const SideBySide&) = delete;

  // Runs task(0) .. task(n - 1), as many at once as there are threads, and returns the first
  // error once every task has ended.
  Error Run(size_t n, const std::function<Error(size_t)>& task);

 private:
  struct Batch;
  void Work();
  // Takes the next task of `batch`, dropping the batch from the queue when it was its last one.
  size_t Claim(Batch& batch);
  void Finish(Batch& batch, Error err);

  const size_t wanted_;
  std::mutex mu_;
  std::condition_variable work_;  // a batch was queued, or the threads must stop
  std::condition_variable done_;  // a batch's last task ended
  std::deque<std::shared_ptr<Batch>> queue_;
  std::vector<std::thread> threads_;
  bool started_ = false;
  bool stopping_ = false;
};

}  // namespace vq::server
