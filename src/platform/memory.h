// Tuning of the process's memory allocator for programs that build and free large transient
// structures on every request (the sync service's JSON documents): freed memory is kept for
// reuse instead of being handed back to the system and faulted in again at once.
// Call once, early, before other threads start.
#pragma once

#include <cstddef>

namespace vq::platform {

// Keeps up to `bytes` of freed memory in the process for reuse and serves large blocks from the
// heap rather than from fresh mappings. A no-op where the allocator has no such settings.
void KeepFreedMemory(std::size_t bytes);

}  // namespace vq::platform
