// The local time zone: how far local clock time is ahead of UTC at a given moment (daylight
// saving included). Thread-safe.
#pragma once

#include <chrono>

namespace vq::platform {

// Local time minus UTC at `t`, in seconds (negative west of Greenwich). 0 when the zone is unknown.
std::chrono::seconds LocalUtcOffset(std::chrono::system_clock::time_point t);

}  // namespace vq::platform
