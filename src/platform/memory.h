// The process's memory: tuning of its allocator for programs that build and free large
// transient structures on every request (the sync service's JSON documents), where freed memory
// is kept for reuse instead of being handed back to the system and faulted in again at once;
// and how much of it is resident, for the benchmarks' figures.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vq::platform {

// Keeps up to `bytes` of freed memory in the process for reuse and serves large blocks from the
// heap rather than from fresh mappings. A no-op where the allocator has no such settings.
// Call once, early, before other threads start.
void KeepFreedMemory(std::size_t bytes);

// The process's resident memory now, and the most it has held since it started, in bytes; -1
// when the system does not tell. Thread-safe.
int64_t ResidentBytes();
int64_t PeakResidentBytes();

}  // namespace vq::platform
