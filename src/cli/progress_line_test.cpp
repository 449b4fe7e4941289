#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vq::cli {
namespace {

using namespace std::chrono_literals;

TEST(ProgressLineTest, FormatsCountsBytesRateAndTimeLeft) {
  struct Case {
    sync::SyncProgress p;
    std::chrono::nanoseconds elapsed;
    std::string want;
  };
  const Case cases[] = {
      {{0, 12, 0, 0}, 0s, "Syncing: 0/12 files"},
      {{3, 12, 0, 0}, 5s, "Syncing: 3/12 files"},
      // No rate before a second has passed, nor before a byte has moved.
      {{1, 10, 512, 4096}, 500ms, "Syncing: 1/10 files, 512 B of 4.0 KB"},
      {{1, 10, 0, 4096}, 3s, "Syncing: 1/10 files, 0 B of 4.0 KB"},
      // 10 MB in 4 s: 2.5 MB/s, 30 MB left: 12 s, rounded up to 13 s.
      {{4, 10, 10 << 20, 40 << 20}, 4s, "Syncing: 4/10 files, 10.0 MB of 40.0 MB, 2.5 MB/s, 13s left"},
      {{10, 10, int64_t{3} << 30, int64_t{3} << 30}, 60s, "Syncing: 10/10 files, 3.0 GB of 3.0 GB, 51.2 MB/s"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatProgressLine(c.p, c.elapsed), c.want);
}

TEST(ProgressLineTest, RedrawsAtMostFiveTimesASecondAndErasesItselfBeforeOtherOutput) {
  auto now = ProgressLine::Clock::time_point{};
  std::ostringstream term, out;
  ProgressLine line(term, [&] { return now; });
  std::ostream& wrapped = line.around(out);

  line.update({0, 3, 0, 0});
  line.update({1, 3, 0, 0});  // too soon: skipped
  EXPECT_EQ(term.str(), "\r\x1b[KSyncing: 0/3 files");
  now += 250ms;
  line.update({1, 3, 0, 0});
  EXPECT_EQ(term.str(), "\r\x1b[KSyncing: 0/3 files\r\x1b[KSyncing: 1/3 files");

  term.str("");
  wrapped << "  Pulling 3 file(s)...\n";
  EXPECT_EQ(term.str(), "\r\x1b[K");
  EXPECT_EQ(out.str(), "  Pulling 3 file(s)...\n");

  term.str("");
  line.update({3, 3, 0, 0});  // the end is always drawn
  line.finish();
  line.finish();
  EXPECT_EQ(term.str(), "\r\x1b[KSyncing: 3/3 files\r\x1b[K");
}

}  // namespace
}  // namespace vq::cli
