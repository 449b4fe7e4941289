// Decodes arbitrary text as a ruleset: decoding must never crash or run away with memory, and
// every schema decoded must come back unchanged from its own dump.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ruleset/schema_decode.h"
#include "ruleset/schema_yaml.h"

namespace {

void RoundTrip(const vq::ruleset::ContentSchema& schema) {
  const std::string yaml = vq::ruleset::EncodeSchemaYaml(schema);
  // Aliases can make a dump longer than any text the decoder takes in; those cannot come back.
  if (!vq::ruleset::CheckRulesetSize(yaml).ok()) return;
  auto again = vq::ruleset::DecodeRuleset(yaml);
  if (!again.ok()) std::abort();
  const vq::ruleset::SchemaPtr& back =
      schema.dir_pattern == vq::ruleset::kPrintDirPattern ? again->print : again->schemas[schema.dir_pattern];
  if (!back || !(*back == schema)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto loaded = vq::ruleset::DecodeRuleset(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!loaded.ok()) return 0;
  for (const auto& [name, schema] : loaded->schemas) RoundTrip(*schema);
  if (loaded->print) RoundTrip(*loaded->print);
  return 0;
}
