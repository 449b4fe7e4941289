/*
 * Gives the local zone's offset from UTC at a given moment, or zero when localtime_r fails.
 */
#include "platform/local_time.h"

#include <time.h>

namespace vq::platform {

std::chrono::seconds LocalUtcOffset(std::chrono::system_clock::time_point t) {
  const time_t secs = std::chrono::system_clock::to_time_t(t);
  struct tm local {};
  if (localtime_r(&secs, &local) == nullptr) return std::chrono::seconds(0);
  return std::chrono::seconds(local.tm_gmtoff);
}

}  // namespace vq::platform
