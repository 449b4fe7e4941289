// Folder defaults: the content type a folder gives the documents in it, from the `defaultType`
// line of the frontmatter of its metadata.md. A document without a `type:` of its own takes the
// default of the nearest folder above it that has one (image types excepted: they type
// pictures, never documents). Built by reading files; read-only afterwards, so one may be shared
// between threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/fs.h"

namespace vq::validate {

// The value of the first `defaultType` key line of the frontmatter (trimmed); empty when none.
std::string readFolderDefault(std::string_view content);

// The path from the root to the folder `dir` with forward slashes; empty for the root itself or
// when there is no relative path between them.
std::string folderKey(const std::string& rootDir, const std::string& dir);

class FolderDefaults {
 public:
  // Records `value` for the folder `key` (a folderKey); an empty value records nothing.
  void set(std::string key, std::string value);

  // The default of `folder` (root-relative, either separator) or of its nearest ancestor that
  // has one, the root last; empty when none.
  std::string resolve(std::string_view folder) const;

  // The type the file at `rel` inherits: its folder's resolved default, trimmed and lower-cased,
  // unless that is empty or an image type. A folder's own metadata.md inherits nothing.
  std::string inheritedType(std::string_view rel) const;

 private:
  std::unordered_map<std::string, std::string> byFolder_;
};

// The defaults of every folder of the project (folders whose name begins with "." passed over).
FolderDefaults buildFolderDefaults(const std::string& rootDir,
                                   platform::FileSystem& fs = platform::FileSystem::Default());

// The defaults of the folder of `filePath` and of each folder above it up to the root (or the
// top of the file system), for a check of one file.
FolderDefaults ancestorFolderDefaults(const std::string& rootDir, const std::string& filePath,
                                      platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::validate
