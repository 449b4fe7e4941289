// Files that configure the web application rather than hold content: a folder's metadata.md
// (its icon, container type, theme and default content type) and the menu files under menus/.
// Their findings are warnings about settings the service would ignore. Reads the schema registry
// under its lock; thread-safe.
#pragma once

#include <string_view>
#include <vector>

#include "validate/diagnostic.h"

namespace vq::validate {

// Whether `rel` (root-relative) lies under the project's menus/ folder.
bool isMenuPath(std::string_view rel);

// A warning unless the file at `rel` (root-relative) is one of the menus the service reads, in
// any case.
std::vector<Diagnostic> validateMenuFile(std::string_view rel);

// Warnings for the settings of a folder's metadata.md at `rel`: content without parseable
// frontmatter, and `icon`, `type`, `theme` or `defaultType` values the service does not know.
std::vector<Diagnostic> validateFolderMetadata(std::string_view rel, std::string_view content);

}  // namespace vq::validate
