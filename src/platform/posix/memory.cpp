#include "platform/memory.h"

#include <climits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vq::platform {

void KeepFreedMemory(std::size_t bytes) {
#if defined(__GLIBC__)
  int n = bytes > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(bytes);
  mallopt(M_TRIM_THRESHOLD, n);
  mallopt(M_TOP_PAD, n / 4);
  mallopt(M_MMAP_THRESHOLD, n / 4 > (32 << 20) ? (32 << 20) : n / 4);
#else
  (void)bytes;
#endif
}

}  // namespace vq::platform
