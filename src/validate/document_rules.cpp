/*
 * Decides which check one Markdown file gets and runs it. validateFile reads the file, sends
 * folder metadata and menu files to their own checks, then picks a schema from the file's type or
 * its folder's default and passes it to checkTypedDocument for the links. schemaForFile answers
 * the schema question alone, from content already read.
 */
#include "validate/document_rules.h"

#include <optional>

#include "base/unicode.h"
#include "platform/path.h"
#include "validate/document.h"
#include "validate/frontmatter.h"
#include "validate/known_values.h"
#include "validate/link_check.h"
#include "validate/settings_files.h"
#include "validate/type_suggestion.h"
#include "validate/walk.h"

namespace vq::validate {

namespace {

std::vector<Diagnostic> checkTypedDocument(const std::string& rootDir, const std::string& rel,
                                           std::string_view content, const ruleset::ContentSchema& schema,
                                           const FileIndex* idx, platform::FileSystem& fs,
                                           LinkTargets* targets) {
  if (!schema.rules.LinksChecked()) return {};
  Document doc = Parse(content);
  // Declared outside the condition because idx may point into it until CheckLinks returns.
  std::optional<FileIndex> built;
  if (idx == nullptr && !doc.Wikilinks.empty()) idx = &built.emplace(BuildFileIndex(rootDir, fs));
  return CheckLinks(rel, rootDir, idx, doc, fs, targets);
}

}  // namespace

// An own type without a schema falls through to the folder's type here, whereas validateFile stops
// at the own type.
ruleset::SchemaPtr schemaForFile(std::string_view content, const FolderDefaults& defaults,
                                 std::string_view rel) {
  if (std::optional<std::string> tag = contentType(content)) {
    if (ruleset::SchemaPtr schema = ruleset::SchemaForType(*tag)) return schema;
  }
  std::string inherited = defaults.inheritedType(rel);
  return inherited.empty() ? nullptr : ruleset::SchemaForType(inherited);
}

std::vector<Diagnostic> validateFile(const std::string& rootDir, const std::string& filePath,
                                     const FileIndex* idx, const FolderDefaults& defaults,
                                     platform::FileSystem& fs, LinkTargets* targets) {
  const std::string rel = relToRoot(rootDir, filePath);
  Result<std::string> content = fs.ReadFile(filePath);
  if (!content.ok()) {
    return {
        Diagnostic{rel, 0, SeverityError, "Could not read file: " + content.error().message(), "", false}};
  }
  // Tested before the menu path, so a metadata.md inside a menu folder is checked as folder
  // metadata.
  if (filepath::Base(filePath) == "metadata.md") return validateFolderMetadata(rel, *content);
  if (isMenuPath(rel)) return validateMenuFile(rel);

  std::optional<std::string> tag = contentType(*content);
  if (!tag) {
    std::string inherited = defaults.inheritedType(rel);
    if (inherited.empty()) return {};
    ruleset::SchemaPtr schema = ruleset::SchemaForType(inherited);
    if (schema == nullptr) return {};
    return checkTypedDocument(rootDir, rel, *content, *schema, idx, fs, targets);
  }
  if (ruleset::SchemaPtr schema = ruleset::SchemaForType(*tag)) {
    return checkTypedDocument(rootDir, rel, *content, *schema, idx, fs, targets);
  }
  // A built-in type without a schema is known, so it gets no warning.
  if (ruleset::IsBuiltinType(*tag)) return {};
  // Case and outer blanks of the type are ignored here, but only for files beside an image.
  if (isImageSidecar(rel) && isImageType(ToLower(TrimSpace(*tag)))) return {};
  return {unknownTypeDiagnostic(rel, *tag)};
}

}  // namespace vq::validate
