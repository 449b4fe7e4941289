/*
 * Checks time formatting and parsing around one fixed whole second, mostly by adding small amounts
 * to it or writing the same instant in another zone. Formatted texts are parsed back, zoned texts
 * must give both the instant and the offset, and malformed ones must all give the same form of
 * error.
 */
#include "base/timestamp.h"

#include <gtest/gtest.h>

#include "testsupport/test_util.h"

namespace vq {
namespace {

using namespace std::chrono;

// 2026-12-14T09:57:10Z
const TimePoint kWhole = TimePoint(seconds(1'797'242'230));

TEST(TimestampTest, FormatsUtcWithTrimmedFraction) {
  EXPECT_EQ(FormatRFC3339Nano(kWhole), "2026-12-14T09:57:10Z");
  EXPECT_EQ(FormatRFC3339Nano(kWhole + milliseconds(120)), "2026-12-14T09:57:10.12Z");
  EXPECT_EQ(FormatRFC3339Nano(kWhole + nanoseconds(5)), "2026-12-14T09:57:10.000000005Z");
  // A time before the epoch must borrow from the day before.
  EXPECT_EQ(FormatRFC3339Nano(TimePoint(seconds(-1))), "1969-12-31T23:59:59Z");
}

TEST(TimestampTest, ParsesWhatItFormatsAndOtherZones) {
  for (TimePoint t : {kWhole, kWhole + milliseconds(120), kWhole + nanoseconds(123456789)}) {
    auto back = ParseRFC3339(FormatRFC3339Nano(t));
    ASSERT_OK(back);
    EXPECT_EQ(*back, t);
  }
  struct Case {
    std::string text;
    TimePoint want;
  };
  // The second row is behind UTC, so 09:27:10.5 plus 30 minutes gives 09:57:10.5. The third has a
  // tenth fraction digit, which must be dropped, and lower-case letters.
  const Case cases[] = {
      {"2026-12-14T11:57:10+02:00", kWhole},
      {"2026-12-14T09:27:10.5-00:30", kWhole + milliseconds(500)},
      {"2026-12-14t09:57:10.1234567891z", kWhole + nanoseconds(123456789)},
  };
  for (const Case& c : cases) {
    auto got = ParseRFC3339(c.text);
    ASSERT_OK(got) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(TimestampTest, KeepsTheOffsetTheTimeWasWrittenIn) {
  const struct {
    const char* text;
    minutes offset;
  } cases[] = {{"2026-12-14T11:57:10+02:00", minutes(120)},
               {"2026-12-14T09:27:10.5-00:30", minutes(-30)},
               {"2026-12-14T09:57:10Z", minutes(0)}};
  for (const auto& c : cases) {
    auto got = ParseRFC3339Zoned(c.text);
    ASSERT_OK(got) << c.text;
    EXPECT_EQ(got->offset, c.offset) << c.text;
    EXPECT_EQ(got->utc, *ParseRFC3339(c.text)) << c.text;
  }
}

// Among the refusals are a missing zone, a space in place of the "T", a day that February lacks,
// hour 24, a point without digits, and an offset without its colon.
TEST(TimestampTest, RefusesMalformedText) {
  for (const char* text : {"", "2026-12-14", "2026-12-14T09:57:10", "2026-12-14 09:57:10Z",
                           "2026-02-30T00:00:00Z", "2026-12-14T24:00:00Z", "2026-12-14T09:57:10.Z",
                           "2026-12-14T09:57:10Zjunk", "2026-12-14T09:57:10+0200", "20261214T095710Z"}) {
    auto got = ParseRFC3339(text);
    ASSERT_FALSE(got.ok()) << text;
    // Plain quotation marks suffice for the expected message because none of these texts holds a
    // character that quoting would escape.
    EXPECT_EQ(got.error().message(), "invalid time \"" + std::string(text) + "\"");
  }
}

}  // namespace
}  // namespace vq
