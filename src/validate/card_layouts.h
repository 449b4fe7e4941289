// Card layouts: how the web application lays out the cards of a content type. A schema's
// `card.layout` names a built-in layout or one of the project's own, the YAML files of
// .vq/layouts (the id is the file name without ".yaml"). ValidateCardLayouts reports schemas of
// the registry whose layout is missing or unknown. Reads the schema registry under its lock;
// thread-safe as the FileSystem is.
#pragma once

#include <yaml-cpp/yaml.h>

#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/fs.h"
#include "validate/diagnostic.h"

namespace vq::validate {

struct CardLayout {
  std::string ID;     // the file name without ".yaml"
  YAML::Node Schema;  // the decoded mapping (null for an empty file)
};

// The layouts of <rootDir>/.vq/layouts sorted by ID; none when the root is empty or the folder
// is missing or not a folder. The first file that cannot be read or is no YAML mapping fails
// the load ("reading layout %s: ...", "parsing layout %s: ...").
Result<std::vector<CardLayout>> LoadLayouts(const std::string& rootDir,
                                            platform::FileSystem& fs = platform::FileSystem::Default());

// The built-in layout ids and those of LoadLayouts.
Result<std::set<std::string>> KnownLayoutIDs(const std::string& rootDir,
                                             platform::FileSystem& fs = platform::FileSystem::Default());

// The findings about the card layout of every schema of the registry, then of the print schema.
std::vector<Diagnostic> ValidateCardLayouts(const std::string& rootDir,
                                            platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::validate
