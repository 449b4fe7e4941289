// How a plain (unquoted) YAML scalar resolves under the core schema, which both the decoder (to
// keep the kind of a free-form value) and the encoder (to quote a string that would otherwise
// read back as a number, a boolean or null) need. Pure functions; thread-safe.
#pragma once

#include <string_view>

#include "ruleset/content_schema.h"

namespace vq::ruleset {

// kNull, kBool, kInt, kFloat or kString for the text of a plain scalar.
YamlValue::Kind ResolvePlainScalar(std::string_view text);

// The booleans of YAML 1.1 (y, yes, on, off...), which older readers still take for booleans;
// a string spelled like one is quoted when written.
bool IsOldYamlBool(std::string_view text);

}  // namespace vq::ruleset
