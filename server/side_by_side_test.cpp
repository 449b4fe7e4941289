#include "server/side_by_side.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vq::server {
namespace {

// Every task runs once, whatever the number of threads; an error of a task is returned after
// all of them ended.
TEST(SideBySideTest, RunsEveryTaskOnceAndReturnsAnError) {
  for (size_t threads : {0, 1, 4}) {
    SCOPED_TRACE(threads);
    SideBySide pool(threads);
    std::vector<std::atomic<int>> runs(50);
    std::atomic<int> ended{0};
    Error err = pool.Run(runs.size(), [&](size_t i) {
      ++runs[i];
      ++ended;
      return i % 20 == 7 ? Errorf("task {} failed", i) : Error();
    });
    EXPECT_EQ(ended, 50);
    for (const auto& r : runs) EXPECT_EQ(r, 1);
    ASSERT_FALSE(err.ok());
    EXPECT_TRUE(err.message() == "task 7 failed" || err.message() == "task 27 failed" ||
                err.message() == "task 47 failed")
        << err.message();
    EXPECT_TRUE(pool.Run(0, [](size_t) { return Errorf("never run"); }).ok());
  }
}

// The tasks of a batch wait together: each one here waits until all have started, which only
// happens when they run at the same time.
TEST(SideBySideTest, TasksOfABatchRunAtTheSameTime) {
  SideBySide pool(7);
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  Error err = pool.Run(8, [&](size_t) {
    std::unique_lock lock(mu);
    ++started;
    cv.notify_all();
    if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return started == 8; })) {
      return Errorf("only {} of 8 tasks started", started);
    }
    return Error();
  });
  EXPECT_TRUE(err.ok()) << err.message();
}

// Batches run from many threads at once share the threads and each end with all their tasks.
TEST(SideBySideTest, BatchesFromManyThreadsAllFinish) {
  SideBySide pool(3);
  std::vector<std::atomic<int>> counts(6);
  std::vector<std::thread> callers;
  for (size_t c = 0; c < counts.size(); ++c) {
    callers.emplace_back([&, c] {
      for (int round = 0; round < 20; ++round) {
        Error err = pool.Run(10, [&](size_t) {
          ++counts[c];
          return Error();
        });
        EXPECT_TRUE(err.ok());
      }
    });
  }
  for (std::thread& t : callers) t.join();
  for (const auto& n : counts) EXPECT_EQ(n, 200);
}

}  // namespace
}  // namespace vq::server
