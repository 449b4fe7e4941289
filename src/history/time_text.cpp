/*
 * Turns RFC 3339 strings into an age or a clock reading, and hands back text that does not parse
 * unchanged. `Relative` measures against the moment stored in the object, while `Timestamp`
 * ignores that moment and asks the offset function for the zone. The free functions build a new
 * `TimeTexts` per call and so read the clock each time; rows that must agree should share one
 * object.
 */
#include "history/time_text.h"

#include <fmt/format.h>

#include "platform/local_time.h"

namespace vq::history {

namespace {

using namespace std::chrono;

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The calendar date and clock time that `utc` reads at `offset` from UTC.
struct ClockReading {
  year_month_day date;
  hh_mm_ss<seconds> time;
};

ClockReading readClock(TimePoint utc, seconds offset) {
  // After the offset is added, the value counts local clock time, no longer UTC.
  const auto local = floor<seconds>(utc) + offset;
  // Rounds down, not toward zero, so a moment before 1970 still gets the right day and a clock
  // time from 0 up to 24 hours.
  const auto day = floor<days>(local);
  return {year_month_day{day}, hh_mm_ss<seconds>{local - day}};
}

std::string monthDay(const year_month_day& date) {
  return fmt::format("{} {}", kMonths[static_cast<unsigned>(date.month()) - 1],
                     static_cast<unsigned>(date.day()));
}

std::string ago(int64_t n, const char* unit) {
  return n == 1 ? fmt::format("1 {} ago", unit) : fmt::format("{} {}s ago", n, unit);
}

}  // namespace

TimeTexts TimeTexts::Local() { return TimeTexts(system_clock::now(), platform::LocalUtcOffset); }

std::string TimeTexts::Relative(std::string_view syncedAt) const {
  Result<ZonedTime> t = ParseRFC3339Zoned(syncedAt);
  if (!t.ok()) return std::string(syncedAt);
  const auto age = now_ - t->utc;
  // A time in the future gives a negative age and ends here too. The limits below rise, so each
  // test relies on the earlier ones having failed.
  if (age < minutes(1)) return "just now";
  if (age < hours(1)) return ago(duration_cast<minutes>(age).count(), "minute");
  if (age < hours(24)) return ago(duration_cast<hours>(age).count(), "hour");
  if (age < hours(48)) return "yesterday";
  // Whole days are cut, not rounded: 6 days 23 hours is 167 hours, and 167 / 24 gives 6.
  if (age < days(7)) return fmt::format("{} days ago", duration_cast<hours>(age).count() / 24);
  if (age < days(14)) return "1 week ago";
  return monthDay(readClock(t->utc, t->offset).date);
}

std::string TimeTexts::Timestamp(std::string_view syncedAt) const {
  Result<TimePoint> t = ParseRFC3339(syncedAt);
  if (!t.ok()) return std::string(syncedAt);
  // The offset is looked up for the synced moment, not for now, so a winter time read in summer
  // keeps its winter offset.
  const ClockReading r = readClock(*t, localOffset_(*t));
  const int64_t hour24 = r.time.hours().count();
  // Hours 0 and 12 both show as 12, and 13 becomes 1.
  const int64_t hour12 = hour24 % 12 == 0 ? 12 : hour24 % 12;
  return fmt::format("{}, {}:{:02} {}", monthDay(r.date), hour12, r.time.minutes().count(),
                     hour24 < 12 ? "AM" : "PM");
}

std::string RelativeTime(std::string_view syncedAt) { return TimeTexts::Local().Relative(syncedAt); }

std::string FormatTimestamp(std::string_view syncedAt) { return TimeTexts::Local().Timestamp(syncedAt); }

}  // namespace vq::history
