/*
 * Runs both wrappers against a tracker that records each add, so the tests compare the exact
 * sequence of credits and not just the sum.
 */
#include "sync/counting_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vq::sync {
namespace {

struct CountingTracker : TransferTracker {
  void add(int64_t delta) override { adds.push_back(delta); }
  void reserve(double) override {}
  void restart() override {}
  std::vector<int64_t> adds;
};

TEST(CountingStreamTest, ReaderCreditsEachNewlySentByteOnce) {
  CountingTracker track;
  auto onSent = countingReader(&track);
  // The repeated 100 and the lower 240 add nothing; 250 adds 150 over 100, and 400 adds 150 over
  // the highest total 250, not 160 over 240.
  for (int64_t sent : {100, 100, 250, 240, 400}) onSent(sent);
  EXPECT_EQ(track.adds, (std::vector<int64_t>{100, 150, 150}));
  EXPECT_FALSE(countingReader(nullptr));
}

TEST(CountingStreamTest, WriterCreditsWhatItWrote) {
  CountingTracker track;
  std::string written;
  auto sink = countingWriter(
      [&](std::string_view chunk) -> Error {
        if (chunk == "bad") return Error::New("write: disk full");
        written += chunk;
        return Error();
      },
      &track);
  EXPECT_TRUE(sink("hello").ok());
  EXPECT_TRUE(sink(" world").ok());
  EXPECT_EQ(sink("bad").message(), "write: disk full");
  EXPECT_EQ(written, "hello world");
  // The refused chunk leaves no entry, because the sink's error returns before the add.
  EXPECT_EQ(track.adds, (std::vector<int64_t>{5, 6}));

  auto untracked = countingWriter(
      [&](std::string_view chunk) -> Error {
        written += chunk;
        return Error();
      },
      nullptr);
  EXPECT_TRUE(untracked("!").ok());
  EXPECT_EQ(written, "hello world!");
}

}  // namespace
}  // namespace vq::sync
