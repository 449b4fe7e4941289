/*
 * Finds the local UTC offset at a given instant by converting it to both UTC and local calendar
 * time and subtracting the two.
 */
#include "platform/local_time.h"

#include <windows.h>

#include <cstdint>

namespace vq::platform {

namespace {

// 100-nanosecond ticks between 1601-01-01 (FILETIME's epoch) and 1970-01-01.
constexpr int64_t kEpochTicks = 116444736000000000LL;

int64_t Ticks(const SYSTEMTIME& st) {
  FILETIME ft;
  if (!::SystemTimeToFileTime(&st, &ft)) return 0;
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

}  // namespace

std::chrono::seconds LocalUtcOffset(std::chrono::system_clock::time_point t) {
  const int64_t ticks =
      std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count() * 10000000LL +
      kEpochTicks;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xffffffffu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  SYSTEMTIME utc, local;
  // The null zone means the system's current one; an instant that cannot be converted yields
  // offset zero.
  if (!::FileTimeToSystemTime(&ft, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return std::chrono::seconds(0);
  }
  // At 12:00 UTC and 14:00 local the difference is 72000000000 ticks, giving 7200; zones behind
  // UTC come out negative.
  return std::chrono::seconds((Ticks(local) - Ticks(utc)) / 10000000LL);
}

}  // namespace vq::platform
