// Decodes arbitrary text as the credentials file: decoding must never crash, and a decoded
// record must come back unchanged from its own JSON form.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = vq::ParseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc.ok()) return 0;
  auto cfg = vq::config::ConfigFromJson(*doc);
  if (!cfg.ok()) return 0;
  auto again = vq::config::ConfigFromJson(*vq::ParseJson(vq::MarshalIndent(vq::config::ToJson(*cfg))));
  if (!again.ok() || !(*again == *cfg)) std::abort();
  return 0;
}
