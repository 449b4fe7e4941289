// Fuzzes the image probe: any bytes give a size or 0 by 0, never a crash, and the probe reads
// a bounded amount whatever the headers claim.
#include <cstdint>
#include <string_view>

#include "sync/image_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t read = 0;
  vq::sync::ImageDimensions got = vq::sync::ProbeImage([&](int64_t offset, char* buf, size_t n) -> size_t {
    read += n;
    if (offset < 0 || static_cast<size_t>(offset) >= bytes.size()) return 0;
    return bytes.copy(buf, n, static_cast<size_t>(offset));
  });
  if (read > (1u << 20)) __builtin_trap();
  if ((got.width == 0) != (got.height == 0)) __builtin_trap();
  return 0;
}
