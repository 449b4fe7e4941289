/*
 * Turns nanoseconds since the Unix epoch into UTC text, flooring to the day so that the time of
 * day is not negative before 1970: -1 gives 1969-12-31T23:59:59.999999999Z.
 */
#include "server/clock.h"

#include <fmt/format.h>

namespace vq::server {

std::string FormatTimestampNanos(int64_t unix_nanos) {
  using namespace std::chrono;
  auto ns = nanoseconds(unix_nanos);
  auto day = floor<days>(ns);
  year_month_day ymd{sys_days(day)};
  hh_mm_ss<nanoseconds> tod{ns - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), tod.hours().count(),
                     tod.minutes().count(), tod.seconds().count(), tod.subseconds().count());
}

}  // namespace vq::server
