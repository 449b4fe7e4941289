/*
 * Runs the document rules over one file or over the Markdown files of a tree. ValidateProject and
 * ValidateDir differ only in the folder they pass to validateTree, which builds the index and the
 * folder defaults from the root, checks the files in parallel and joins the results. ValidateFile
 * goes straight to validateFile.
 */
#include "validate/project_validation.h"

#include "base/parallel_for.h"
#include "platform/path.h"
#include "validate/document_rules.h"
#include "validate/file_index.h"
#include "validate/folder_defaults.h"
#include "validate/walk.h"

namespace vq::validate {

namespace {

std::vector<Diagnostic> validateTree(const std::string& rootDir, const std::string& dir,
                                     platform::FileSystem& fs) {
  const FileIndex idx = BuildFileIndex(rootDir, fs);
  const FolderDefaults defaults = buildFolderDefaults(rootDir, fs);
  LinkTargets targets;
  const std::vector<std::string> files = markdownFiles(dir, fs);
  // One slot per file, sized before the threads start: each task writes only its own element, and
  // joining the slots by index restores walk order however the threads finish.
  std::vector<std::vector<Diagnostic>> perFile(files.size());
  ParallelFor(files.size(), workerThreads(files.size()), [&](std::size_t i) {
    perFile[i] = validateFile(rootDir, files[i], &idx, defaults, fs, &targets);
  });
  std::vector<Diagnostic> out;
  for (std::vector<Diagnostic>& found : perFile) {
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  return out;
}

}  // namespace

std::vector<Diagnostic> ValidateProject(const std::string& rootDir, platform::FileSystem& fs) {
  return validateTree(rootDir, rootDir, fs);
}

std::vector<Diagnostic> ValidateDir(const std::string& rootDir, const std::string& dir,
                                    platform::FileSystem& fs) {
  return validateTree(rootDir, dir, fs);
}

std::vector<Diagnostic> ValidateFile(const std::string& rootDir, const std::string& filePath,
                                     platform::FileSystem& fs) {
  // No index is built for a single file, so nullptr goes in its place, and only the defaults along
  // the file's own path are gathered.
  return validateFile(rootDir, filePath, nullptr, ancestorFolderDefaults(rootDir, filePath, fs), fs);
}

}  // namespace vq::validate
