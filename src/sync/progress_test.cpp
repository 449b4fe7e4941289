/*
 * Exercises the percentage, the accountant and the per-file trackers by recording the snapshots
 * the callback receives. The single-threaded tests use plans small enough to follow each credit by
 * hand: the cap at the file size, the reserved share, the withdrawal on restart and the emit step.
 * The last test runs many trackers on several threads against one accountant and checks the final
 * totals, the order of the snapshots and that callbacks never overlap.
 */
#include "sync/progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace vq::sync {
namespace {

TEST(SyncProgressTest, PercentByBytesThenOperationsClamped) {
  // A plain 100 * part would overflow at these sizes. kMax is odd, so kMax / 2 rounds down and its
  // share lies just under 50 percent, which truncates to 49.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    SyncProgress p;
    int want;
  } cases[] = {
      {{0, 0, 0, 0}, 0},
      {{0, 4, 50, 200}, 25},
      {{3, 4, 0, 0}, 75},
      {{1, 3, 0, 0}, 33},            // truncated
      {{4, 4, 250, 200}, 100},       // sizes grew during the pass
      {{5, 4, 0, 0}, 100},           //
      {{0, 4, -10, 200}, 0},         // never below 0
      {{0, 4, 199, 200}, 99},        // 100 only when everything arrived
      {{0, 0, kMax / 2, kMax}, 49},  // exact at the largest sizes
      {{0, 0, kMax - 1, kMax}, 99},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.p.Percent(), c.want) << c.p.Done << "/" << c.p.Total << " " << c.p.DoneBytes << "/"
                                     << c.p.TotalBytes;
  }
}

TEST(SyncProgressTest, JsonKeys) {
  EXPECT_EQ(Marshal(Json(SyncProgress{1, 2, 3, 4})), R"({"done":1,"total":2,"doneBytes":3,"totalBytes":4})");
}

// Records every callback.
struct Recorder {
  std::vector<SyncProgress> seen;
  // The callback holds a pointer to this Recorder, so the Recorder must outlive the accountant's
  // calls and stay where it is.
  ProgressFunc fn() {
    return [this](const SyncProgress& p) { seen.push_back(p); };
  }
};

TEST(ProgressAccountantTest, StartsOnlyWhenSomethingIsPlanned) {
  Recorder rec;
  progressAccountant none(rec.fn(), 0, 0);
  none.start();
  EXPECT_TRUE(rec.seen.empty());
  progressAccountant some(rec.fn(), 3, 100);
  some.start();
  ASSERT_EQ(rec.seen.size(), 1u);
  EXPECT_EQ(rec.seen[0], (SyncProgress{0, 3, 0, 100}));
  some.advance(2, 40);
  EXPECT_EQ(rec.seen.back(), (SyncProgress{2, 3, 40, 100}));
}

TEST(ProgressAccountantTest, StreamedChunksAreCappedAtTheFileSize) {
  Recorder rec;
  progressAccountant acc(rec.fn(), 1, 1000);
  fileTracker file(&acc, 1000);
  // The calls credit 300, 300, 300 and then only the 100 that are left. complete has no bytes to
  // add after that, just the finished operation.
  for (int i = 0; i < 4; ++i) file.add(300);
  EXPECT_EQ(rec.seen.back(), (SyncProgress{0, 1, 1000, 1000}));
  file.complete();
  EXPECT_EQ(rec.seen.back(), (SyncProgress{1, 1, 1000, 1000}));
}

TEST(ProgressAccountantTest, ReservedShareArrivesOnlyWithCompletion) {
  Recorder rec;
  progressAccountant acc(rec.fn(), 1, 1000);
  fileTracker file(&acc, 1000);
  file.reserve(0.05);
  // The reserve holds back 50 of 1000 bytes, so streaming stops at 950: this call credits 600 and
  // the next one 350. complete adds the last 50.
  file.add(600);
  file.add(600);
  EXPECT_EQ(rec.seen.back().DoneBytes, 950);
  file.complete();
  EXPECT_EQ(rec.seen.back(), (SyncProgress{1, 1, 1000, 1000}));
  file.reserve(1.5);  // out of range: ignored
  file.reserve(0);
}

TEST(ProgressAccountantTest, RestartWithdrawsWhatTheAttemptCredited) {
  Recorder rec;
  progressAccountant acc(rec.fn(), 2, 2000);
  fileTracker other(&acc, 1000);
  // These 200 bytes belong to another tracker and must survive the restart of `file`: the count
  // goes from 200 to 800, back to 200, then to 1200. This tracker never completes, so one
  // operation of two is done at the end.
  other.add(200);
  fileTracker file(&acc, 1000);
  file.add(600);
  const std::size_t before = rec.seen.size();
  file.restart();
  ASSERT_EQ(rec.seen.size(), before + 1) << "a withdrawal is reported";
  EXPECT_EQ(rec.seen.back().DoneBytes, 200);
  file.restart();
  EXPECT_EQ(rec.seen.size(), before + 1) << "nothing withdrawn, nothing reported";
  file.add(1000);
  file.complete();
  EXPECT_EQ(rec.seen.back(), (SyncProgress{1, 2, 1200, 2000}));
}

TEST(ProgressAccountantTest, EmitStepBoundsByteCallbacks) {
  Recorder rec;
  progressAccountant acc(rec.fn(), 1, 10'000'000);
  fileTracker file(&acc, 10'000'000);
  // The step is 10,000 bytes, and 15 calls of 700 are the first to reach it, so callbacks come
  // every 10,500 bytes, 952 in all. complete is not called, because it calls back whatever the
  // step.
  for (int i = 0; i < 10'000'000 / 700 + 1; ++i) file.add(700);
  ASSERT_FALSE(rec.seen.empty());
  EXPECT_LE(rec.seen.size(), 1000u);
  int64_t last = 0;
  for (const SyncProgress& p : rec.seen) {
    EXPECT_GE(p.DoneBytes - last, 10'000);
    last = p.DoneBytes;
  }
  // A small plan still has a step of one byte.
  Recorder small;
  // 500 / 1000 is 0 in whole numbers and is raised to 1, so both single-byte credits call back.
  progressAccountant tiny(small.fn(), 1, 500);
  fileTracker f(&tiny, 500);
  f.add(1);
  f.add(1);
  EXPECT_EQ(small.seen.size(), 2u);
}

TEST(ProgressAccountantTest, ConcurrentCreditsAddUpAndCallbacksNeverOverlap) {
  constexpr int kThreads = 6;
  constexpr int kFilesPerThread = 150;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::mutex seenMu;  // only for the test's own record; the accountant serialises callbacks
  std::vector<SyncProgress> seen;
  ProgressFunc fn = [&](const SyncProgress& p) {
    if (inside.fetch_add(1) != 0) overlapped = true;
    {
      std::lock_guard lock(seenMu);
      seen.push_back(p);
    }
    // Lets other threads run while this callback is still inside, which makes an overlap more
    // likely to show.
    std::this_thread::yield();
    inside.fetch_sub(1);
  };

  // Every thread's files and sizes are fixed by its seed, so the totals are known up front.
  auto sizeOf = [](int thread, int file) { return int64_t{1000} + (thread * 7919 + file * 104729) % 50'000; };
  int64_t totalBytes = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int f = 0; f < kFilesPerThread; ++f) totalBytes += sizeOf(t, f);
  }
  const int64_t total = kThreads * kFilesPerThread + kThreads;  // files plus one batch each
  totalBytes += kThreads * 123;
  progressAccountant acc(fn, total, totalBytes);

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t + 1));
      for (int f = 0; f < kFilesPerThread; ++f) {
        const int64_t size = sizeOf(t, f);
        fileTracker file(&acc, size);
        // One call serves both attempts, since restart leaves the streaming limit as it is.
        if (f % 3 == 0) file.reserve(0.05);
        if (f % 4 == 0) {  // a failed first attempt
          file.restart();
          for (int64_t sent = 0; sent < size / 2; sent += 997) file.add(997);
        }
        // Takes back the bytes of the half-sent first attempt; without it they would use up part
        // of this file's limit.
        file.restart();
        int64_t sent = 0;
        while (sent < size + 5000) {  // streams may send more than the file (form fields)
          const int64_t chunk = 1 + static_cast<int64_t>(rng() % 4096);
          file.add(chunk);
          sent += chunk;
        }
        file.complete();
      }
      acc.advance(1, 123);
    });
  }
  // After the joins no callback can run, so `seen` is read below without its mutex.
  for (std::thread& th : threads) th.join();

  EXPECT_FALSE(overlapped);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), (SyncProgress{total, total, totalBytes, totalBytes}));
  for (std::size_t i = 1; i < seen.size(); ++i) {
    // Only Done is compared, because a restart may lower DoneBytes from one snapshot to the next.
    ASSERT_GE(seen[i].Done, seen[i - 1].Done) << "callbacks arrive in snapshot order";
  }
}

}  // namespace
}  // namespace vq::sync
