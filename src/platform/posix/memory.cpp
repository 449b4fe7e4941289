/*
 * Tunes how much freed memory glibc's malloc keeps, and reads the process's memory use from /proc.
 */
#include "platform/memory.h"

#include <climits>
#include <cstring>
#include <fstream>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vq::platform {

void KeepFreedMemory(std::size_t bytes) {
#if defined(__GLIBC__)
  int n = bytes > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(bytes);
  mallopt(M_TRIM_THRESHOLD, n);
  mallopt(M_TOP_PAD, n / 4);
  // Capped at 32 MiB: for 256 MiB, n / 4 is 64 MiB and becomes 32.
  mallopt(M_MMAP_THRESHOLD, n / 4 > (32 << 20) ? (32 << 20) : n / 4);
#else
  (void)bytes;
#endif
}

namespace {

// A "VmRSS:"-style line of /proc/self/status, in bytes (Linux).
int64_t statusBytes(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    // The kernel counts in kB; stoll skips the padding and stops at the unit.
    if (line.starts_with(key)) return std::stoll(line.substr(std::strlen(key))) * 1024;
  }
  return -1;
}

}  // namespace

int64_t ResidentBytes() { return statusBytes("VmRSS:"); }

int64_t PeakResidentBytes() { return statusBytes("VmHWM:"); }

}  // namespace vq::platform
