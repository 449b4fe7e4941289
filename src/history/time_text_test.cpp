/*
 * Checks both time texts through tables of input and expected wording, with a fixed clock and a
 * fixed offset. The age cases sit on both sides of the limits in `Relative`, so moving a limit or
 * turning `<` into `<=` shows up as a failure.
 */
#include "history/time_text.h"

#include <gtest/gtest.h>

namespace vq::history {
namespace {

using namespace std::chrono;

// Mar 20 2026, 12:00 UTC.
const TimePoint kNow = sys_days(year(2026) / March / 20) + hours(12);

// The offset is captured by value because the returned object keeps the function after this call
// ends.
TimeTexts At(TimePoint now, seconds offset = seconds(0)) {
  return TimeTexts(now, [offset](TimePoint) { return offset; });
}

// Writes the time that lies `age` before `kNow`; a negative age gives a time in the future.
std::string Ago(seconds age) { return FormatRFC3339Nano(kNow - age); }

TEST(RelativeTimeTest, NamesTheAgeInTheLargestWholeUnit) {
  const struct {
    std::string syncedAt;
    std::string want;
  } cases[] = {
      {Ago(seconds(59)), "just now"},
      {Ago(seconds(-3600)), "just now"},  // in the future
      {Ago(seconds(60)), "1 minute ago"},
      {Ago(minutes(59) + seconds(59)), "59 minutes ago"},
      {Ago(hours(1)), "1 hour ago"},
      {Ago(hours(23) + minutes(59)), "23 hours ago"},
      {Ago(hours(24)), "yesterday"},
      {Ago(hours(47)), "yesterday"},
      {Ago(hours(48)), "2 days ago"},
      {Ago(days(6) + hours(23)), "6 days ago"},
      {Ago(days(7)), "1 week ago"},
      {Ago(days(13)), "1 week ago"},
      {Ago(days(14)), "Mar 6"},
      // The date as the time was written, not converted: 23:30 on Feb 28 at -05:00 is Mar 1 in UTC.
      {"2026-02-28T23:30:00-05:00", "Feb 28"},
      {"2026-02-28T23:30:00.123456789Z", "Feb 28"},
      {"not a time", "not a time"},
      {"", ""},
  };
  // Streams the input into the failure message, since the cases share one line.
  for (const auto& c : cases) EXPECT_EQ(At(kNow).Relative(c.syncedAt), c.want) << c.syncedAt;
}

// The clock passed to `At` has no influence here; the offset alone moves the result. An offset of
// 330 minutes is 5:30, so 14:07 UTC reads 7:37 PM, and 14:07 written at +02:00 is 12:07 UTC.
TEST(FormatTimestampTest, ShowsTheLocalClockOnTwelveHours) {
  const struct {
    std::string syncedAt;
    seconds offset;
    std::string want;
  } cases[] = {
      {"2026-03-05T14:07:00Z", seconds(0), "Mar 5, 2:07 PM"},
      {"2026-03-05T00:05:00Z", seconds(0), "Mar 5, 12:05 AM"},
      {"2026-03-05T12:00:59Z", seconds(0), "Mar 5, 12:00 PM"},
      {"2026-03-05T11:59:00Z", seconds(0), "Mar 5, 11:59 AM"},
      // Converted to the local zone, across midnight and a month's end both ways.
      {"2026-03-31T23:30:00Z", hours(2), "Apr 1, 1:30 AM"},
      {"2026-03-01T01:00:00Z", hours(-5), "Feb 28, 8:00 PM"},
      {"2026-03-05T14:07:00+02:00", hours(0), "Mar 5, 12:07 PM"},
      {"2026-03-05T14:07:00.5Z", minutes(330), "Mar 5, 7:37 PM"},
      {"yesterday-ish", hours(0), "yesterday-ish"},
  };
  for (const auto& c : cases) EXPECT_EQ(At(kNow, c.offset).Timestamp(c.syncedAt), c.want) << c.syncedAt;
}

}  // namespace
}  // namespace vq::history
