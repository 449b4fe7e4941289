// Relative time specs ("3h", "2d", "1w", "yesterday") and the choice of the version of a file
// that was current at a moment. Pure functions apart from the clock; thread-safe.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/timestamp.h"
#include "protocol/history_wire.h"

namespace vq::history {

// The moment a spec names, counted back from now: a signed whole number of m (minutes),
// h (hours), d (24 hours) or w (7 days), or "yesterday" (24 hours ago). Case and surrounding
// blanks do not matter.
Result<TimePoint> ParseTimeSpec(std::string_view spec);
Result<TimePoint> parseTimeSpecAt(std::string_view spec, TimePoint now);

// Of `versions` (newest first), the first one synced at or before `target`; the oldest when all
// are newer; nothing only for an empty list. A version whose time cannot be read counts as
// earlier than any target.
std::optional<protocol::VersionEntry> FindVersionAtTime(const std::vector<protocol::VersionEntry>& versions,
                                                        TimePoint target);

}  // namespace vq::history
