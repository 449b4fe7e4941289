// JSON as the system writes and reads it. Files and request bodies keep their keys in the
// order records list them, so the document type is nlohmann's ordered_json.
// Pure functions; thread-safe.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "base/result.h"

namespace vq {

using Json = nlohmann::ordered_json;

enum class HtmlEscape { kNo, kYes };

// Two-space indentation, keys in insertion order, no trailing line break. With HtmlEscape::kYes,
// <, > and & inside strings are written \u003c, \u003e, \u0026 (and U+2028, U+2029 escaped),
// as browsers' script blocks need. Invalid UTF-8 in strings is replaced by U+FFFD.
std::string MarshalIndent(const Json& value, HtmlEscape escape = HtmlEscape::kNo);

// The compact form (no white space), same escaping rules.
std::string Marshal(const Json& value, HtmlEscape escape = HtmlEscape::kNo);

// Parses one JSON document; trailing non-space text is an error.
Result<Json> ParseJson(std::string_view text);

}  // namespace vq
