/*
 * Tests the spec parser against a fixed moment and the version search against a small list, newest
 * first. The parser cases check exact moments and exact error texts; the search cases step the
 * target down through the list, including the instants at and just beside a sync.
 */
#include "history/version_at_time.h"

#include <gtest/gtest.h>

#include "testsupport/test_util.h"

namespace vq::history {
namespace {

using namespace std::chrono;

// Midnight at the end of February: specs count back across the day and the month.
const TimePoint kNow = sys_days(year(2026) / March / 1) + minutes(10);

// The cases cover letter case, surrounding blanks, explicit signs and zero. From ten past midnight
// on Mar 1, "15m" reaches 23:55 on Feb 28, and a negative count moves forward in time.
TEST(ParseTimeSpecTest, CountsBackFromNow) {
  const struct {
    const char* spec;
    TimePoint want;
  } cases[] = {
      {"3h", kNow - hours(3)},         {"3H", kNow - hours(3)},           {"  3h\t", kNow - hours(3)},
      {"15m", kNow - minutes(15)},     {"1d", kNow - hours(24)},          {"2w", kNow - days(14)},
      {"yesterday", kNow - hours(24)}, {" YesterDay ", kNow - hours(24)}, {"0m", kNow},
      {"-2h", kNow + hours(2)},        {"+1d", kNow - hours(24)},
  };
  for (const auto& c : cases) {
    Result<TimePoint> got = parseTimeSpecAt(c.spec, kNow);
    // Stops the test on a failure, since the next line reads the value of the result.
    ASSERT_OK(got) << c.spec;
    EXPECT_EQ(*got, c.want) << c.spec;
  }
}

// Messages quote the spec after trimming and lowering, so "  H " is reported as "h". The long
// count of weeks does parse as an integer and is turned away by the limit on minutes.
TEST(ParseTimeSpecTest, RefusesWhatIsNoSpec) {
  const struct {
    const char* spec;
    const char* want;
  } cases[] = {
      {"", R"(invalid time spec: "")"},
      {"h", R"(invalid time spec: "h")"},
      {"  H ", R"(invalid time spec: "h")"},
      {"abc", R"(invalid time spec: "abc")"},
      {"3.5h", R"(invalid time spec: "3.5h")"},
      {"3x", R"(invalid time unit 'x' in "3x" (use m, h, d, or w))"},
      {"10s", R"(invalid time unit 's' in "10s" (use m, h, d, or w))"},
      {"99999999999999w", R"(invalid time spec: "99999999999999w")"},
  };
  for (const auto& c : cases) {
    Result<TimePoint> got = parseTimeSpecAt(c.spec, kNow);
    ASSERT_FALSE(got.ok()) << c.spec;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

// Sets the two fields these tests use; the search itself looks at the time alone.
protocol::VersionEntry At(int64_t version, std::string syncedAt) {
  protocol::VersionEntry v;
  v.Version = version;
  v.SyncedAt = std::move(syncedAt);
  return v;
}

TEST(FindVersionAtTimeTest, PicksTheVersionCurrentAtTheTarget) {
  // Version 2 lies one nanosecond after 09:00, so a parser that dropped the fraction would wrongly
  // pick it for a target of exactly 09:00.
  const std::vector<protocol::VersionEntry> versions = {At(3, "2026-03-01T10:00:00Z"),
                                                        At(2, "2026-03-01T09:00:00.000000001Z"),
                                                        At(1, "2026-03-01T08:00:00+00:00")};
  const auto day = sys_days(year(2026) / March / 1);
  const struct {
    TimePoint target;
    int64_t want;
  } cases[] = {
      {day + hours(11), 3},
      {day + hours(10), 3},  // exactly at a sync
      {day + hours(10) - nanoseconds(1), 2},
      {day + minutes(9 * 60 + 30), 2},
      {day + hours(9), 1},  // one nanosecond before version 2
      {day + hours(8), 1},
      {day + hours(7), 1},  // before everything: the oldest
  };
  for (const auto& c : cases) {
    std::optional<protocol::VersionEntry> got = FindVersionAtTime(versions, c.target);
    // Must hold before `got` is dereferenced on the next line.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->Version, c.want) << FormatRFC3339Nano(c.target);
  }
  // An empty list is the one case without a result, since a target older than all entries still
  // yields the oldest.
  EXPECT_FALSE(FindVersionAtTime({}, day).has_value());
  // A time that cannot be read counts as earlier than any target.
  EXPECT_EQ(FindVersionAtTime({At(2, "garbled"), At(1, "2026-03-01T08:00:00Z")}, day)->Version, 2);
}

}  // namespace
}  // namespace vq::history
