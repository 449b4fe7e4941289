/*
 * Holds the active ruleset's schemas for the whole process and answers lookups by type tag.
 * LoadSchemas reads and decodes the cached text, and InstallSchemas builds a tag index and swaps
 * everything in under the writer lock; the lookups copy results out under the reader lock. Until a
 * first install the registry is empty and only the built-in tags are known. The functions that
 * take a ruleset id decode the cached text on each call and leave the registry alone.
 */
#include "ruleset/schema_registry.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "base/text.h"
#include "base/unicode.h"
#include "ruleset/ruleset_cache.h"
#include "ruleset/schema_yaml.h"

namespace vq::ruleset {

namespace {

// `mu` guards the other three members, which are replaced together; the tag index shares its
// records with the map and the print slot.
struct Registry {
  std::shared_mutex mu;
  SchemaMap loadedSchemas;
  SchemaPtr printSchema;
  std::unordered_map<std::string, SchemaPtr> schemasByType;
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: checks may still run at exit
  return *r;
}

// Tags in the index are stored as TypeTag gives them, so lookups match only if TypeTag yields this
// same trimmed, lower-case form.
std::string NormalizeTag(std::string_view tag) { return ToLower(TrimSpace(tag)); }

}  // namespace

// Entries must be trimmed and lower-case, because IsBuiltinType compares them with a normalized
// tag.
const std::vector<std::string>& builtinTypeTags() {
  static const std::vector<std::string> tags = {"document"};
  return tags;
}

Result<LoadedSchemas> LoadSchemas(std::string_view ruleset, std::string_view /*rootDir*/) {
  auto text = Read(ruleset);
  // Wrapping keeps the cause, so callers can still test the result for ErrNoCache.
  if (!text.ok()) return Error::Wrap(text.error(), fmt::format("ruleset {} not available", Quote(ruleset)));
  auto loaded = DecodeRuleset(*text);
  if (!loaded.ok()) return Error::Wrap(loaded.error(), fmt::format("decoding ruleset {}", Quote(ruleset)));
  return loaded;
}

Error InitSchemas(std::string_view ruleset, std::string_view rootDir) {
  VQ_ASSIGN_OR_RETURN(LoadedSchemas loaded, LoadSchemas(ruleset, rootDir));
  InstallSchemas(std::move(loaded));
  return Error();
}

void InstallSchemas(LoadedSchemas loaded) {
  std::unordered_map<std::string, SchemaPtr> byType;
  // A schema with an empty tag gets no index entry but stays in the map. Copying the pointer lets
  // the maps be moved afterwards.
  auto index = [&](const SchemaPtr& schema) {
    std::string tag = TypeTag(*schema);
    if (!tag.empty()) byType.emplace(std::move(tag), schema);  // the first claim keeps the tag
  };
  for (const auto& [dir, schema] : loaded.schemas) index(schema);
  if (loaded.print) index(loaded.print);

  Registry& r = registry();
  // The index is complete before the lock is taken, so readers wait only for the swap and never
  // see a new map with an old index.
  std::unique_lock lock(r.mu);
  r.loadedSchemas = std::move(loaded.schemas);
  r.printSchema = std::move(loaded.print);
  r.schemasByType = std::move(byType);
}

// Returns a shared pointer copied under the lock, so the schema outlives a reload that drops it
// from the registry.
SchemaPtr SchemaForType(std::string_view tag) {
  std::string key = NormalizeTag(tag);
  if (key.empty()) return nullptr;
  Registry& r = registry();
  std::shared_lock lock(r.mu);
  auto it = r.schemasByType.find(key);
  return it == r.schemasByType.end() ? nullptr : it->second;
}

bool IsBuiltinType(std::string_view tag) {
  const std::vector<std::string>& builtin = builtinTypeTags();
  return std::ranges::find(builtin, NormalizeTag(tag)) != builtin.end();
}

std::vector<std::string> KnownTypeTags() {
  std::vector<std::string> tags;
  {
    // The inner scope releases the lock before the merging and sorting, which need only the local
    // copy.
    Registry& r = registry();
    std::shared_lock lock(r.mu);
    for (const auto& [tag, schema] : r.schemasByType) tags.push_back(tag);
  }
  for (const std::string& tag : builtinTypeTags()) {
    if (std::ranges::find(tags, tag) == tags.end()) tags.push_back(tag);
  }
  std::ranges::sort(tags);
  return tags;
}

// Copies the map but shares the records; a later install does not change the copy.
SchemaMap GetSchemas() {
  Registry& r = registry();
  std::shared_lock lock(r.mu);
  return r.loadedSchemas;
}

SchemaPtr GetPrintSchema() {
  Registry& r = registry();
  std::shared_lock lock(r.mu);
  return r.printSchema;
}

Result<SchemaMap> loadCachedSchemas(std::string_view ruleset) {
  VQ_ASSIGN_OR_RETURN(LoadedSchemas loaded, LoadSchemas(ruleset, ""));
  if (loaded.print) loaded.schemas[loaded.print->dir_pattern] = loaded.print;
  // A member is not moved implicitly on return, so without std::move the map would be copied.
  return std::move(loaded.schemas);
}

Result<std::vector<std::string>> ListRulesets() { return CachedIDs(); }

Result<std::vector<std::string>> EmbeddedSchemaNames(std::string_view ruleset) {
  VQ_ASSIGN_OR_RETURN(SchemaMap schemas, loadCachedSchemas(ruleset));
  std::vector<std::string> names;
  for (const auto& [name, schema] : schemas) names.push_back(name);
  return names;  // a std::map's keys are already in ascending order
}

Result<ContentSchema> LoadSchemaByTypeName(std::string_view ruleset, std::string_view /*rootDir*/,
                                           std::string_view typeName) {
  VQ_ASSIGN_OR_RETURN(SchemaMap schemas, loadCachedSchemas(ruleset));
  // The map's transparent comparison takes the string_view directly. The name is not normalized,
  // unlike in SchemaForType.
  auto it = schemas.find(typeName);
  if (it == schemas.end()) {
    return Errorf("schema type {} not found in ruleset {}", Quote(typeName), Quote(ruleset));
  }
  // Returns a copy, as the map that shares the record ends with this call.
  return *it->second;
}

Result<std::string> EmbeddedSchema(std::string_view ruleset, std::string_view typeName) {
  VQ_ASSIGN_OR_RETURN(ContentSchema schema, LoadSchemaByTypeName(ruleset, "", typeName));
  return EncodeSchemaYaml(schema);
}

}  // namespace vq::ruleset
