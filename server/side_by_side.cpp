/*
 * Shares the tasks of a batch between helper threads and the thread that called Run. Both take a
 * task number through Claim and report through Finish with mu_ held, and release the lock only
 * while the task runs. Run returns once the last task has ended, whoever ran it.
 */
#include "server/side_by_side.h"

#include <algorithm>
#include <system_error>

namespace vq::server {

struct SideBySide::Batch {
  Batch(size_t count, const std::function<Error(size_t)>& fn) : n(count), task(fn) {}
  const size_t n;
  // Refers to the caller's function, which outlives its use: Run does not return before every task
  // has ended.
  const std::function<Error(size_t)>& task;
  size_t next = 0;   // the next task to start
  size_t ended = 0;  // tasks that ended
  Error first;
};

SideBySide::~SideBySide() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

// Needs mu_ held and next below n. A batch of 3 leaves the queue as task 2 is handed out, so
// queue_ holds only batches with tasks left.
size_t SideBySide::Claim(Batch& batch) {
  const size_t i = batch.next++;
  if (batch.next == batch.n) {
    std::erase_if(queue_, [&](const std::shared_ptr<Batch>& b) { return b.get() == &batch; });
  }
  return i;
}

void SideBySide::Finish(Batch& batch, Error err) {
  // Keeps the error that came first in time, not the one with the lowest task number.
  if (!err.ok() && batch.first.ok()) batch.first = std::move(err);
  if (++batch.ended == batch.n) done_.notify_all();
}

void SideBySide::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::shared_ptr<Batch> batch = queue_.front();
    const size_t i = Claim(*batch);
    lock.unlock();
    Error err = batch->task(i);
    lock.lock();
    Finish(*batch, std::move(err));
  }
}

Error SideBySide::Run(size_t n, const std::function<Error(size_t)>& task) {
  if (n == 0) return Error();
  auto batch = std::make_shared<Batch>(n, task);
  std::unique_lock lock(mu_);
  if (!started_) {
    started_ = true;
    for (size_t i = 0; i < wanted_; ++i) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: fewer do the work
      }
    }
  }
  if (n > 1) {
    queue_.push_back(batch);
    work_.notify_all();
  }
  while (batch->next < n) {
    const size_t i = Claim(*batch);
    lock.unlock();
    Error err = task(i);
    lock.lock();
    Finish(*batch, std::move(err));
  }
  done_.wait(lock, [&] { return batch->ended == n; });
  return batch->first;
}

}  // namespace vq::server
