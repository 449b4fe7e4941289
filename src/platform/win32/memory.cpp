#include "platform/memory.h"

namespace vq::platform {

// The Windows heap keeps and reuses freed blocks by itself; there is nothing to tune.
void KeepFreedMemory(std::size_t) {}

}  // namespace vq::platform
