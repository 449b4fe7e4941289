// FileIndex: the project's linkable files (documents, pictures, PDFs) by lower-cased file name,
// so that a wikilink or a bare name can be resolved wherever the file lives; and ClosestFile,
// which picks the nearest of several files of one name. Built once by reading folder listings;
// read-only afterwards, so a built index may be shared between threads.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/fs.h"
#include "validate/walk.h"

namespace vq::validate {

// Whether a file of this name may be a link target: a lower-cased extension of ".md", ".jpg",
// ".jpeg", ".png", ".gif", ".webp", ".svg" or ".pdf".
bool isIndexableExt(std::string_view name);

// Visits every file of the project as the index and the reference rewriting see it: depth-first,
// entries in lexical order, skipping folders whose name begins with "." (the root itself is
// always entered) and unreadable folders. `visit` gets the root-relative path (system
// separators) and the entry of each file; kStop ends the walk.
void WalkProjectFiles(
    const std::string& rootDir, platform::FileSystem& fs,
    const std::function<WalkStep(const std::string& rel, const platform::DirEntry&)>& visit);

class FileIndex {
 public:
  // The root-relative paths (system separators) of the files named `name` in any case, in walk
  // order; empty when none.
  const std::vector<std::string>& Resolve(std::string_view name) const;

 private:
  friend FileIndex BuildFileIndex(const std::string& rootDir, platform::FileSystem& fs);
  friend FileIndex FileIndexFromPaths(std::vector<std::string> paths);
  void add(std::string rel);
  std::unordered_map<std::string, std::vector<std::string>> byBasename;
};

// Indexes the files of WalkProjectFiles.
FileIndex BuildFileIndex(const std::string& rootDir,
                         platform::FileSystem& fs = platform::FileSystem::Default());

// The index of a project known by its list of file paths rather than a folder (a project kept by
// the service): root-relative paths with "/" or system separators, in any order. It holds what
// BuildFileIndex would give for a folder with these files: folder entries (a trailing "/") and
// files below a folder whose name begins with "." are left out, and paths are kept in walk order
// with system separators.
FileIndex FileIndexFromPaths(std::vector<std::string> paths);

// The number of elements of the relative path from folder `fromDir` to `target` ("." counts 1,
// so a file in the same folder is 1 away and one in a sibling folder 3), or 9999 when there is
// no relative path between them.
int pathDistance(std::string_view fromDir, std::string_view target);

// The candidate nearest to the folder of `sourceFile` (both root-relative); the earlier one in
// index order on equal distance; empty for no candidates.
std::string ClosestFile(std::string_view sourceFile, const std::vector<std::string>& candidates);

}  // namespace vq::validate
