// The schema registry: the active ruleset's content schemas, held process-wide so that every
// check can ask which schema governs a document's `type:` tag. InitSchemas fills it from the
// cached ruleset text; the lookups read it. Also the questions the schema commands ask of a
// cached ruleset (its names, one schema as YAML) without touching the registry.
//
// Thread-safety: the registry is guarded by one reader-writer lock; lookups may run on several
// threads while validation is under way. The schemas handed out are never changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "ruleset/content_schema.h"
#include "ruleset/schema_decode.h"

namespace vq::ruleset {

// The tags valid without a schema: "document".
const std::vector<std::string>& builtinTypeTags();

// Reads and decodes the cached text of `ruleset`. "ruleset %q not available: %w" when it cannot
// be read (ErrNoCache when nothing is cached), "decoding ruleset %q: %w" when it does not
// decode. `rootDir` is accepted for callers that have a project; it is not used.
Result<LoadedSchemas> LoadSchemas(std::string_view ruleset, std::string_view rootDir);

// LoadSchemas, then InstallSchemas. On error the registry keeps what it had.
Error InitSchemas(std::string_view ruleset, std::string_view rootDir);

// Replaces the registry with `loaded`, indexing every schema by its type tag (schemaTag of its
// DisplayLabel); the first schema to claim a tag keeps it, and schemas are visited in
// `dir_pattern` order, then the print schema.
void InstallSchemas(LoadedSchemas loaded);

// The schema of a document's type tag, trimmed and lower-cased (no plural or white-space
// folding: "npcs" and "Battle Map" find nothing); null when there is none.
SchemaPtr SchemaForType(std::string_view tag);

// Whether the trimmed, lower-cased tag is one of builtinTypeTags.
bool IsBuiltinType(std::string_view tag);

// Every tag of the registry plus the built-in ones, sorted ascending.
std::vector<std::string> KnownTypeTags();

// The registry's content schemas (without the print schema), and the print schema or null.
SchemaMap GetSchemas();
SchemaPtr GetPrintSchema();

// LoadSchemas as one map that also holds the print schema under its `dir_pattern`.
Result<SchemaMap> loadCachedSchemas(std::string_view ruleset);

// The ids of the cached rulesets, sorted ascending.
Result<std::vector<std::string>> ListRulesets();

// The `dir_pattern`s of the cached ruleset, the print schema's included, sorted ascending.
Result<std::vector<std::string>> EmbeddedSchemaNames(std::string_view ruleset);

// The schema whose `dir_pattern` is exactly `typeName`; "schema type %q not found in ruleset
// %q" when there is none.
Result<ContentSchema> LoadSchemaByTypeName(std::string_view ruleset, std::string_view rootDir,
                                           std::string_view typeName);

// That schema as one YAML document (see EncodeSchemaYaml).
Result<std::string> EmbeddedSchema(std::string_view ruleset, std::string_view typeName);

}  // namespace vq::ruleset
