// How the history listings show when a version was synced: an age ("3 hours ago") and a local
// clock time ("Mar 5, 2:07 PM"). Input that is no RFC 3339 time is shown as it stands.
// Pure functions apart from the clock and the local zone; thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/timestamp.h"

namespace vq::history {

// The local zone's offset from UTC at a moment.
using LocalOffsetFunc = std::function<std::chrono::seconds(TimePoint)>;

// Time texts as read at one moment in one zone; Local() is the system clock and the local zone.
class TimeTexts {
 public:
  TimeTexts(TimePoint now, LocalOffsetFunc localOffset) : now_(now), localOffset_(std::move(localOffset)) {}
  static TimeTexts Local();

  // "just now", "5 minutes ago", "1 hour ago", "yesterday", "3 days ago", "1 week ago", or the
  // date alone ("Mar 5") in the offset the time was written in.
  std::string Relative(std::string_view syncedAt) const;
  // "Mar 5, 2:07 PM" in the local zone.
  std::string Timestamp(std::string_view syncedAt) const;

 private:
  TimePoint now_;
  LocalOffsetFunc localOffset_;
};

std::string RelativeTime(std::string_view syncedAt);
std::string FormatTimestamp(std::string_view syncedAt);

}  // namespace vq::history
