// Fuzzes the fast reader of the manifest cache against the general decoder: whatever the fast
// reader accepts, in any piece size, the general decoder must accept and read the same way.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sync/manifest_cache.h"
#include "sync/manifest_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t piece = size == 0 ? 1 : 1 + data[0] % 7;
  auto fast = vq::sync::ReadCacheFast(text, piece);
  if (!fast) return 0;
  auto general = vq::sync::DecodeCache(text);
  if (!general.ok() || *general != fast->ToManifest()) std::abort();
  auto whole = vq::sync::ReadCacheFast(text);
  if (!whole || whole->ToManifest() != *general) std::abort();
  return 0;
}
