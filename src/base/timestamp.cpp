/*
 * Converts between points in time and RFC 3339 text. Formatting splits the time into a UTC day and
 * the time within that day. Parsing moves one position through the text with two small helpers,
 * each advancing it only on success, and then checks the ranges, the fraction, the zone and that
 * nothing is left over. The plain parser runs the zoned one and drops the offset.
 */
#include "base/timestamp.h"

#include <fmt/format.h>

#include <cstdint>

#include "base/text.h"

namespace vq {

using namespace std::chrono;

std::string FormatRFC3339Nano(TimePoint t) {
  const auto ns = duration_cast<nanoseconds>(t.time_since_epoch());
  // floor rounds towards the past, so times before 1970 work too: one second before the epoch
  // falls on day -1 with 23:59:59 left over, where truncation would give day 0 and a negative
  // time.
  const auto day = floor<days>(ns);
  const year_month_day ymd{sys_days(day)};
  const hh_mm_ss<nanoseconds> tod{ns - day};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                tod.hours().count(), tod.minutes().count(), tod.seconds().count());
  if (int64_t frac = tod.subseconds().count(); frac != 0) {
    std::string digits = fmt::format("{:09}", frac);
    // The fraction is not zero here, so a digit to keep is always found: 120 ms gives "120000000",
    // cut to "12".
    digits.erase(digits.find_last_not_of('0') + 1);
    out += "." + digits;
  }
  return out + "Z";
}

namespace {

// Reads `n` decimal digits at `pos`, advancing it; false when they are not all there.
bool Digits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += n;
  return true;
}

bool Expect(std::string_view s, std::size_t& pos, char a, char b = '\0') {
  if (pos >= s.size() || (s[pos] != a && (b == '\0' || s[pos] != b))) return false;
  ++pos;
  return true;
}

}  // namespace

Result<ZonedTime> ParseRFC3339Zoned(std::string_view text) {
  const Error bad = Errorf("invalid time {}", Quote(text));
  std::size_t pos = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  if (!Digits(text, pos, 4, y) || !Expect(text, pos, '-') || !Digits(text, pos, 2, mo) ||
      !Expect(text, pos, '-') || !Digits(text, pos, 2, d) || !Expect(text, pos, 'T', 't') ||
      !Digits(text, pos, 2, h) || !Expect(text, pos, ':') || !Digits(text, pos, 2, mi) ||
      !Expect(text, pos, ':') || !Digits(text, pos, 2, sec)) {
    return bad;
  }
  const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // ymd.ok() refuses days such as February 30. Second 60 is let through for leap seconds, and the
  // sum below carries it into the next minute.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return bad;
  int64_t frac_ns = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t n = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++n) {
      // Digits past the ninth are read but dropped, not rounded.
      if (n < 9) frac_ns = frac_ns * 10 + (text[pos] - '0');
    }
    if (n == 0) return bad;
    // Pads to nanoseconds: ".5" arrives with n = 1 and frac_ns = 5, and eight more factors of ten
    // make 500000000.
    for (; n < 9; ++n) frac_ns *= 10;
  }
  minutes offset{0};
  // The empty branch is enough for "Z", as Expect has already moved past it and the offset stays
  // zero.
  if (Expect(text, pos, 'Z', 'z')) {
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos++] == '-' ? -1 : 1;
    int oh = 0, om = 0;
    if (!Digits(text, pos, 2, oh) || !Expect(text, pos, ':') || !Digits(text, pos, 2, om) || oh > 23 ||
        om > 59) {
      return bad;
    }
    // The sign covers hours and minutes together, so "-00:30" is -30 minutes.
    offset = minutes(sign * (oh * 60 + om));
  } else {
    return bad;
  }
  if (pos != text.size()) return bad;
  // The offset is local minus UTC, so it is subtracted: 11:57:10+02:00 becomes 09:57:10 UTC.
  const auto local = sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec) + nanoseconds(frac_ns);
  return ZonedTime{time_point_cast<system_clock::duration>(local - offset), offset};
}

Result<TimePoint> ParseRFC3339(std::string_view text) {
  VQ_ASSIGN_OR_RETURN(ZonedTime t, ParseRFC3339Zoned(text));
  return t.utc;
}

}  // namespace vq
