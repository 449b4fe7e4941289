#include "platform/memory.h"

#include <windows.h>
// windows.h first: psapi.h needs its types.
#include <psapi.h>

namespace vq::platform {

// The Windows heap keeps and reuses freed blocks by itself; there is nothing to tune.
void KeepFreedMemory(std::size_t) {}

namespace {

PROCESS_MEMORY_COUNTERS counters() {
  PROCESS_MEMORY_COUNTERS c{};
  c.cb = sizeof(c);
  if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &c, sizeof(c))) c.cb = 0;
  return c;
}

}  // namespace

int64_t ResidentBytes() {
  const PROCESS_MEMORY_COUNTERS c = counters();
  return c.cb == 0 ? -1 : static_cast<int64_t>(c.WorkingSetSize);
}

int64_t PeakResidentBytes() {
  const PROCESS_MEMORY_COUNTERS c = counters();
  return c.cb == 0 ? -1 : static_cast<int64_t>(c.PeakWorkingSetSize);
}

}  // namespace vq::platform
