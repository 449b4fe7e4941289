/*
 * Compares menu paths and folder metadata with lists of known values and returns a warning for
 * each mismatch. A menu file is judged by its path alone, while a metadata.md is split into
 * frontmatter and then checked one key line at a time. The default type also depends on the
 * schemas installed at the time of the call, so the same file can give different findings once a
 * ruleset is loaded.
 */
#include "validate/settings_files.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"
#include "platform/path.h"
#include "ruleset/schema_registry.h"
#include "validate/frontmatter.h"
#include "validate/known_values.h"

namespace vq::validate {

namespace {

constexpr std::string_view kMenusPrefix = "menus/";

std::string joined(const std::vector<std::string>& list) { return fmt::format("{}", fmt::join(list, ", ")); }

// Sorts its own copy, so the list passed in keeps its order.
std::string sortedJoined(std::vector<std::string> list) {
  std::sort(list.begin(), list.end());
  return joined(list);
}

// A print schema on its own already counts as a loaded ruleset, so an unknown name is then
// rejected; the lenient answer needs both lookups at the end to come back empty.
bool isKnownDocumentType(const std::string& type) {
  if (isImageType(type) || ruleset::IsBuiltinType(type) || ruleset::SchemaForType(type) != nullptr)
    return true;
  // With no ruleset loaded there is nothing to judge a document type by.
  return ruleset::GetSchemas().empty() && ruleset::GetPrintSchema() == nullptr;
}

}  // namespace

// The prefix is compared case-sensitively, and its slash keeps a sibling such as menus-old/ out.
bool isMenuPath(std::string_view rel) { return filepath::ToSlash(rel).starts_with(kMenusPrefix); }

std::vector<Diagnostic> validateMenuFile(std::string_view rel) {
  const std::string slashed = filepath::ToSlash(rel);
  // A view into `slashed`, which has to outlive it. For menus/NPCs/Appearance.md the two cuts
  // leave NPCs/Appearance, which is looked up as npcs/appearance.
  std::string_view menu = slashed;
  if (menu.starts_with(kMenusPrefix)) menu.remove_prefix(kMenusPrefix.size());
  if (menu.ends_with(".md")) menu.remove_suffix(3);
  if (contains(menuFiles(), ToLower(menu))) return {};
  return {Diagnostic{
      std::string(rel), 0, SeverityWarning,
      fmt::format("{} isn't a menu Tomekeep reads, so nothing here will be suggested", Quote(slashed)),
      "Expected one of: " + joined(menuFiles()) + " (each under menus/, e.g. menus/npcs/appearance.md).",
      false}};
}

std::vector<Diagnostic> validateFolderMetadata(std::string_view rel, std::string_view content) {
  std::vector<Diagnostic> out;
  auto warn = [&](std::string message, std::string suggestion) {
    out.push_back(
        Diagnostic{std::string(rel), 0, SeverityWarning, std::move(message), std::move(suggestion), false});
  };
  Frontmatter fm = splitFrontmatter(content);
  if (!fm.ok) {
    // A blank file has no settings to lose and gives no warning. Other text without frontmatter
    // gives exactly one, since there are no keys to go through.
    if (!TrimSpace(content).empty()) {
      warn("metadata.md has content but no parseable frontmatter — its folder settings will be ignored",
           "The `---` fences must start at column 0 with no indentation, e.g. a first line of exactly `---` "
           "then "
           "`icon: users` then `---`.");
    }
    return out;
  }
  for (const KeyLine& line : frontmatterKeyLines(fm.inner)) {
    // The lower-cased form is both looked up and quoted, so `icon: Users` is checked as users.
    const std::string value = ToLower(line.value);
    // A key without a value counts as unset.
    if (value.empty()) continue;
    // Each branch tests the key together with the failed lookup, so a known value matches none of
    // them and adds nothing.
    if (line.key == "icon" && !contains(folderIconKeyList(), value)) {
      warn(fmt::format(
               "Unknown folder icon {} — it will be ignored and the folder will fall back to a default icon",
               Quote(value)),
           "Use one of the curated icon keys: " + sortedJoined(folderIconKeyList()) + ".");
    } else if (line.key == "type" && !contains(containerTypeList(), value)) {
      warn(fmt::format(
               "{} is not a container type — this folder will not be treated as a campaign or a session",
               Quote(value)),
           "Use one of: " + joined(containerTypeList()) +
               ". (A per-document type like `npc` belongs in that document's frontmatter, not a folder's "
               "metadata.md.)");
    } else if (line.key == "theme" && !contains(themeIDList(), value)) {
      warn(
          fmt::format(
              "Unknown theme {} — it will be ignored and this folder will fall back to the theme it inherits",
              Quote(value)),
          "Use one of: " + joined(themeIDList()) + ".");
    } else if (line.key == "defaultType" && !isKnownDocumentType(value)) {
      warn(fmt::format("Unknown defaultType {} — it will be ignored and content added here will not be typed",
                       Quote(value)),
           "Use an image type (" + joined(packageTypeList()) +
               "), a document type from the ruleset (see `vq schema list`), or `document` for a shelf of "
               "plain "
               "documents.");
    }
  }
  return out;
}

}  // namespace vq::validate
