// The rules for one Markdown file of a project: which content type governs it (its own `type:`
// or the default of its folder) and what is reported about it. A folder's metadata.md and the
// files under menus/ have rules of their own; a typed document gets the link check when its
// schema asks for it, and an unknown type a warning. An untyped file gets nothing. Never fails:
// an unreadable file is a finding. Reads the schema registry under its lock; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "ruleset/schema_registry.h"
#include "validate/diagnostic.h"
#include "validate/file_index.h"
#include "validate/folder_defaults.h"
#include "validate/link_check.h"

namespace vq::validate {

// The schema that governs the file at `rel` with `content`: the schema of its frontmatter type,
// else of the type it inherits from its folders; null when neither has one.
ruleset::SchemaPtr schemaForFile(std::string_view content, const FolderDefaults& defaults,
                                 std::string_view rel);

// The findings for the file at `filePath` under `rootDir`. `idx` may be null: the index is then
// built only if the document has wikilinks to check. `targets`, when given, is shared by the files
// of one run.
std::vector<Diagnostic> validateFile(const std::string& rootDir, const std::string& filePath,
                                     const FileIndex* idx, const FolderDefaults& defaults,
                                     platform::FileSystem& fs = platform::FileSystem::Default(),
                                     LinkTargets* targets = nullptr);

}  // namespace vq::validate
