/*
 * Collects the default type of each folder that sets one and works out which default a file
 * inherits. Both builders fill the map through readInto: buildFolderDefaults for the whole
 * project, ancestorFolderDefaults just for the folders above one file. Lookups then climb from a
 * folder towards the root, so the map must be filled before they are made.
 */
#include "validate/folder_defaults.h"

#include "base/unicode.h"
#include "platform/path.h"
#include "validate/file_index.h"
#include "validate/frontmatter.h"
#include "validate/known_values.h"

namespace vq::validate {

namespace {

constexpr std::string_view kMetadataName = "metadata.md";

void readInto(FolderDefaults& defaults, const std::string& rootDir, const std::string& dir,
              platform::FileSystem& fs) {
  Result<std::string> content = fs.ReadFile(filepath::Join(dir, kMetadataName));
  if (!content.ok()) return;  // an unreadable metadata.md sets nothing
  defaults.set(folderKey(rootDir, dir), readFolderDefault(*content));
}

}  // namespace

std::string readFolderDefault(std::string_view content) {
  Frontmatter fm = splitFrontmatter(content);
  if (!fm.ok) return "";
  for (const KeyLine& line : frontmatterKeyLines(fm.inner)) {
    // The first match ends the search even when its value is empty; a later defaultType line is
    // not consulted.
    if (line.key == "defaultType") return std::string(line.value);
  }
  return "";
}

std::string folderKey(const std::string& rootDir, const std::string& dir) {
  Result<std::string> rel = filepath::Rel(rootDir, dir);
  // Rel gives "." for the root itself, which becomes the empty key that resolve tries last.
  if (!rel.ok() || *rel == ".") return "";
  return filepath::ToSlash(*rel);
}

void FolderDefaults::set(std::string key, std::string value) {
  // A folder without a default gets no entry, and an empty value leaves an earlier one in place.
  if (!value.empty()) byFolder_[std::move(key)] = std::move(value);
}

std::string FolderDefaults::resolve(std::string_view folder) const {
  std::string key = filepath::ToSlash(folder);
  std::string_view k = key;
  while (k.starts_with('/')) k.remove_prefix(1);
  while (k.ends_with('/')) k.remove_suffix(1);
  // For "npcs/deep/" the keys tried are "npcs/deep", "npcs" and "". The test for an empty k comes
  // after the lookup so that the root gets its turn.
  while (true) {
    auto it = byFolder_.find(std::string(k));
    if (it != byFolder_.end() && !it->second.empty()) return it->second;
    if (k.empty()) return "";
    std::size_t slash = k.rfind('/');
    k = slash == std::string_view::npos ? std::string_view() : k.substr(0, slash);
  }
}

std::string FolderDefaults::inheritedType(std::string_view rel) const {
  if (filepath::Base(rel) == kMetadataName) return "";
  std::string folder = filepath::Dir(rel);
  std::string type = ToLower(TrimSpace(resolve(folder == "." ? "" : folder)));
  // An image type ends the matter: the search does not go on to a folder further up that has a
  // document type.
  if (type.empty() || isImageType(type)) return "";
  return type;
}

FolderDefaults buildFolderDefaults(const std::string& rootDir, platform::FileSystem& fs) {
  FolderDefaults defaults;
  WalkProjectFiles(rootDir, fs, [&](const std::string& rel, const platform::DirEntry& entry) {
    if (entry.name == kMetadataName)
      readInto(defaults, rootDir, filepath::Dir(filepath::Join(rootDir, rel)), fs);
    return WalkStep::kContinue;
  });
  return defaults;
}

FolderDefaults ancestorFolderDefaults(const std::string& rootDir, const std::string& filePath,
                                      platform::FileSystem& fs) {
  FolderDefaults defaults;
  // The loop below stops on a textual match with root, so a trailing separator or a "." element in
  // rootDir must be cleaned away first.
  const std::string root = filepath::Clean(rootDir);
  for (std::string dir = filepath::Dir(filePath);; dir = filepath::Dir(dir)) {
    readInto(defaults, rootDir, dir, fs);
    std::string parent = filepath::Dir(dir);
    // Tested after the read, so the root's own metadata.md counts. A folder that is its own parent
    // is the top, which ends the loop for a file outside the root.
    if (dir == root || parent == dir) break;
  }
  return defaults;
}

}  // namespace vq::validate
