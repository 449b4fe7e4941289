// Reading and writing the small JSON files of the per-user configuration: decoding record fields
// by key the way the rest of the system expects (unknown keys ignored, a key of the wrong type an
// error) and writing a document into a private folder. Pure functions apart from the file access;
// thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace vq::config {

// Fields are found by key, the exact spelling first, else a case-insensitive match.

// A string field: "" when absent or null, an error naming the record and key for another type.
Result<std::string> StringField(const Json& object, std::string_view record, std::string_view key);

// A list-of-strings field: empty when absent or null.
Result<std::vector<std::string>> StringListField(const Json& object, std::string_view record,
                                                 std::string_view key);

// "object", "array", "string", "number", "bool" or "null".
const char* JsonTypeName(const Json& value);

// An error unless `doc` is an object or null (null decodes as an empty record).
Error ExpectObject(const Json& doc, std::string_view record);

// Writes `doc` with two-space indentation and no trailing line break to `path`, creating its
// folder with mode 0700; the file gets mode 0600 even when it existed with a wider one.
Error WriteJsonFile(const std::string& path, const Json& doc);

}  // namespace vq::config
