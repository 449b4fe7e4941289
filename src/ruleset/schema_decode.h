// Reading a ruleset's YAML stream (one document per content type) into ContentSchema records.
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "ruleset/content_schema.h"

namespace vq::ruleset {

using SchemaPtr = std::shared_ptr<const ContentSchema>;
// Schemas by `dir_pattern`.
using SchemaMap = std::map<std::string, SchemaPtr, std::less<>>;

// The schemas of one ruleset: the content schemas and, apart, the print sheet's.
struct LoadedSchemas {
  SchemaMap schemas;  // without the print schema
  SchemaPtr print;    // null when the ruleset has none
};

// A ruleset text longer than this, or with more of the marks that make YAML values (line
// breaks, "," "[" "{" "-"), is refused unread: the parser's memory grows with the values it
// builds, by hundreds of bytes each. The published rulesets are a few dozen kilobytes with well
// under a thousand such marks.
inline constexpr size_t kMaxRulesetBytes = size_t{1} << 20;
inline constexpr size_t kMaxRulesetMarks = 20000;

// Whether a text is within those limits: the error says which it passes.
Error CheckRulesetSize(std::string_view text);

// What decoding may build at most, counted in the bytes of the values visited (aliases let a
// short text name one large value many times over).
inline constexpr size_t kMaxDecodedBytes = size_t{16} << 20;

// Decodes every document of the stream. Documents with neither `dir_pattern` nor `ruleset`, and
// documents with a `context`, are no content schemas and are skipped; the one whose
// `dir_pattern` is "print" is the print schema; a later document replaces an earlier one of the
// same `dir_pattern`. A text that is too long, malformed, or has a value of the wrong shape
// anywhere is an error naming the line, and nothing is returned.
Result<LoadedSchemas> DecodeRuleset(std::string_view text);

}  // namespace vq::ruleset
