// Writing a ContentSchema back out as YAML, for `vq schema dump`: one document in block style
// with four-space indentation, keys in the order of the record's fields, fields that are empty
// left out where the record says so (`ruleset`, `dir_pattern`, the card's own fields and the
// names of sections, blocks and facets are always written; an absent card `content` is written
// as null). Strings are written plain where YAML reads them back as the same string, quoted
// where they would read as a number, boolean or null or cannot stand plain, and as literal
// blocks when they span lines. Pure functions; thread-safe.
#pragma once

#include <string>

#include "ruleset/content_schema.h"

namespace vq::ruleset {

std::string EncodeSchemaYaml(const ContentSchema& schema);

}  // namespace vq::ruleset
