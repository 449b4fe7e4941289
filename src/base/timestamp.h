// Points in time as text: RFC 3339 in UTC with the fraction of a second trimmed of trailing
// zeros (2026-12-14T09:57:10.123Z), as the JSON files of the system store them. Pure functions;
// thread-safe.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vq {

using TimePoint = std::chrono::system_clock::time_point;

// The UTC text of `t`, with nanoseconds, trailing zeros of the fraction dropped (no fraction
// at all for a whole second).
std::string FormatRFC3339Nano(TimePoint t);

// Reads "YYYY-MM-DDTHH:MM:SS" with an optional fraction of up to nine digits and a zone of
// "Z" or "+HH:MM"/"-HH:MM"; a lower-case "t" or "z" is accepted too.
Result<TimePoint> ParseRFC3339(std::string_view text);

// A parsed time with the offset it was written in (what its clock read, minus UTC).
struct ZonedTime {
  TimePoint utc;
  std::chrono::minutes offset{0};
};
Result<ZonedTime> ParseRFC3339Zoned(std::string_view text);

}  // namespace vq
