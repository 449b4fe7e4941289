/*
 * Checks that the layout id named by a schema's card is one that can be found. ValidateCardLayouts
 * first gathers the known ids through KnownLayoutIDs, which joins the built-in ones to those
 * LoadLayouts reads from the project, then tests the registry's schemas and the print schema
 * against that one set. A load failure travels up as a Result and ends as a single warning.
 */
#include "validate/card_layouts.h"

#include <algorithm>

#include "platform/path.h"
#include "ruleset/schema_registry.h"
#include "validate/known_values.h"

namespace vq::validate {

namespace {

constexpr std::string_view kLayoutsDir = ".vq/layouts";
constexpr std::string_view kLayoutExt = ".yaml";

// Turns yaml-cpp's exceptions into an Error, so that callers deal with Results alone. An empty
// file decodes to a null node and passes; a list or a scalar is refused.
Result<YAML::Node> parseLayout(const std::string& text) {
  try {
    YAML::Node node = YAML::Load(text);
    if (!node.IsNull() && !node.IsMap()) return Error::New("not a YAML mapping");
    return node;
  } catch (const YAML::Exception& e) {
    return Error::New(e.what());
  }
}

void validateOneCardLayout(const ruleset::ContentSchema& schema, const std::set<std::string>& known,
                           std::vector<Diagnostic>& out) {
  if (!schema.card) return;
  const std::string file = ".vq/schemas/" + schema.dir_pattern + ".yaml";
  const std::string& layout = schema.card->layout;
  // Tested before the lookup, so an empty id is an error even if a file named just ".yaml" has put
  // "" among the known ids.
  if (layout.empty()) {
    out.push_back(Diagnostic{file, 0, SeverityError, "card.layout is required", "", false});
  } else if (!known.contains(layout)) {
    out.push_back(Diagnostic{file, 0, SeverityWarning,
                             "card.layout \"" + layout +
                                 "\" is not a built-in id and no matching .vq/layouts/" + layout +
                                 ".yaml was found — vqweb will skip this kind",
                             "", false});
  }
}

}  // namespace

Result<std::vector<CardLayout>> LoadLayouts(const std::string& rootDir, platform::FileSystem& fs) {
  std::vector<CardLayout> layouts;
  if (rootDir.empty()) return layouts;
  const std::string dir = filepath::Join(rootDir, filepath::FromSlash(kLayoutsDir));
  if (!platform::IsDir(fs, dir)) return layouts;
  Result<std::vector<platform::DirEntry>> entries = fs.ReadDir(dir);
  if (!entries.ok()) return Error::Wrap(entries.error(), "reading .vq/layouts");
  for (const platform::DirEntry& entry : *entries) {
    // The suffix match is case-sensitive, and a folder is skipped even when its name ends in
    // ".yaml".
    if (entry.is_dir() || !entry.name.ends_with(kLayoutExt)) continue;
    Result<std::string> text = fs.ReadFile(filepath::Join(dir, entry.name));
    if (!text.ok()) return Error::Wrap(text.error(), "reading layout " + entry.name);
    Result<YAML::Node> schema = parseLayout(*text);
    if (!schema.ok()) return Error::Wrap(schema.error(), "parsing layout " + entry.name);
    // For "alpha.yaml" the id is the first 10 - 5 = 5 characters; the suffix test above keeps the
    // subtraction from wrapping below zero.
    layouts.push_back(CardLayout{entry.name.substr(0, entry.name.size() - kLayoutExt.size()), *schema});
  }
  std::sort(layouts.begin(), layouts.end(),
            [](const CardLayout& a, const CardLayout& b) { return a.ID < b.ID; });
  return layouts;
}

Result<std::set<std::string>> KnownLayoutIDs(const std::string& rootDir, platform::FileSystem& fs) {
  VQ_ASSIGN_OR_RETURN(std::vector<CardLayout> layouts, LoadLayouts(rootDir, fs));
  std::set<std::string> ids(BuiltInLayoutIDs().begin(), BuiltInLayoutIDs().end());
  // A project layout that reuses a built-in id adds nothing, as the set holds one copy.
  for (const CardLayout& layout : layouts) ids.insert(layout.ID);
  return ids;
}

std::vector<Diagnostic> ValidateCardLayouts(const std::string& rootDir, platform::FileSystem& fs) {
  Result<std::set<std::string>> known = KnownLayoutIDs(rootDir, fs);
  // Going on without the project's ids would report schemas that use them as unknown.
  if (!known.ok()) {
    return {Diagnostic{".vq/layouts", 0, SeverityWarning,
                       "Could not load .vq/layouts: " + known.error().message(), "", false}};
  }
  std::vector<Diagnostic> out;
  for (const auto& [dirPattern, schema] : ruleset::GetSchemas()) validateOneCardLayout(*schema, *known, out);
  if (ruleset::SchemaPtr print = ruleset::GetPrintSchema()) validateOneCardLayout(*print, *known, out);
  return out;
}

}  // namespace vq::validate
