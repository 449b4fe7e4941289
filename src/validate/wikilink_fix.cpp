/*
 * Repairs the wikilinks of documents and hands each changed text to the caller's writer, gathering
 * fixes and failures in one result. The file index and the folder defaults are built before the
 * repairs start and shared by every file of a run. A failed write is recorded and the run goes on
 * with the next file.
 */
#include "validate/wikilink_fix.h"

#include <fmt/format.h>

#include "validate/document_rules.h"
#include "validate/file_index.h"
#include "validate/folder_defaults.h"
#include "validate/walk.h"
#include "validate/wikilink_repair.h"

namespace vq::validate {

namespace {

constexpr char kResolved[] = "Resolved wikilink to markdown link";

void fixFile(const std::string& rootDir, const std::string& filePath, const FolderDefaults& defaults,
             const FileIndex& idx, const DocumentWriter& write, platform::FileSystem& fs, FixResult& result) {
  Result<std::string> content = fs.ReadFile(filePath);
  if (!content.ok()) return;  // an unreadable document is left alone
  const std::string rel = relToRoot(rootDir, filePath);
  // A document that no schema applies to is left as it is, whatever its links look like.
  if (schemaForFile(*content, defaults, rel) == nullptr) return;
  std::string repaired = *content;
  std::vector<RefChange> changes;
  if (!fixWikilinks(rel, repaired, idx, changes)) return;
  // The writer also gets the text the repair was based on, which lets it notice that the file has
  // changed since.
  if (Error err = write(filePath, *content, repaired); !err.ok()) {
    result.Failures.push_back(FixFailure{rel, err});
    return;
  }
  // Reached only after a successful write, so a file adds either its fixes or one failure, never
  // both.
  for (const RefChange& change : changes) result.Fixes.push_back(Fix{rel, change.Line, kResolved});
}

FixResult fixTree(const std::string& rootDir, const std::string& dir, const DocumentWriter& write,
                  platform::FileSystem& fs) {
  const FileIndex idx = BuildFileIndex(rootDir, fs);
  const FolderDefaults defaults = buildFolderDefaults(rootDir, fs);
  FixResult result;
  for (const std::string& file : markdownFiles(dir, fs))
    fixFile(rootDir, file, defaults, idx, write, fs, result);
  return result;
}

}  // namespace

std::string Fix::String() const {
  return fmt::format("{}: fixed: {}", Line > 0 ? fmt::format("{}:{}", File, Line) : File, Message);
}

std::string FixFailure::String() const { return fmt::format("{}: not fixed: {}", File, Reason); }

const Error& ErrDocumentChanged() {
  static const Error err =
      Error::New("it changed on disk while it was being repaired, so it was left as it is");
  return err;
}

FixResult FixProject(const std::string& rootDir, const DocumentWriter& write, platform::FileSystem& fs) {
  return fixTree(rootDir, rootDir, write, fs);
}

FixResult FixDir(const std::string& rootDir, const std::string& dir, const DocumentWriter& write,
                 platform::FileSystem& fs) {
  return fixTree(rootDir, dir, write, fs);
}

FixResult FixFile(const std::string& rootDir, const std::string& filePath, const DocumentWriter& write,
                  platform::FileSystem& fs) {
  FixResult result;
  // The index covers the whole project even for one file, since a wikilink can name a file
  // anywhere in it.
  fixFile(rootDir, filePath, ancestorFolderDefaults(rootDir, filePath, fs), BuildFileIndex(rootDir, fs),
          write, fs, result);
  return result;
}

}  // namespace vq::validate
