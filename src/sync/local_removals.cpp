/*
 * Splits the paths into folders, files that left the synced scope and files deleted on the server,
 * then handles the files before the folders. That order matters: a folder can go only once the
 * files in it have been moved to trash. All steps share one keep set built from the server's list,
 * so pruning spares folders the server still has.
 */
#include "sync/local_removals.h"

#include <fmt/ostream.h>

#include <algorithm>

#include "base/unicode.h"
#include "platform/path.h"
#include "sync/empty_folders.h"
#include "sync/pass_plan.h"
#include "sync/path_index.h"
#include "sync/safe_path.h"
#include "sync/trash_files.h"

namespace vq::sync {

Result<LocalRemovals> removeLocalPaths(const std::string& rootDir, std::string_view projectName,
                                       const std::vector<std::string>& paths,
                                       const std::unordered_set<std::string>& movedOutOfScope,
                                       const std::vector<protocol::ServerEntry>& serverView, std::ostream& out) {
  const FolderKeepSet keep = ServerFolderKeepSet(serverView);
  std::vector<std::string> folders, leftScope, files;
  for (const std::string& path : paths) {
    // Folders are sorted out first, so `movedOutOfScope` affects files only.
    if (isFolderPath(path)) {
      folders.push_back(path);
    } else if (movedOutOfScope.count(ToLower(path)) > 0) {
      leftScope.push_back(path);
    } else {
      files.push_back(path);
    }
  }

  LocalRemovals removed;
  if (!files.empty()) {
    fmt::print(out, "  Moving {} local file(s) to trash...\n", files.size());
    Result<std::optional<TrashBatch>> batch =
        trashFiles(rootDir, projectName, reasonServerDelete, files, keep, PruneParents::kYes);
    if (!batch.ok()) return Error::Wrap(batch.error(), "failed to trash local files");
    // Success may still bring no batch; then nothing is counted.
    if (*batch) {
      // Counted before the batch is moved from on the next line.
      removed.deleted += static_cast<int>((*batch)->Files.size());
      removed.batch = std::move(*batch);
    }
  }
  if (!leftScope.empty()) {
    fmt::print(out,
               "  Moving {} local {} to trash — moved on the server into a folder this copy doesn't sync.\n",
               leftScope.size(), fileWord(static_cast<int64_t>(leftScope.size())));
    Result<std::optional<TrashBatch>> batch =
        trashFiles(rootDir, projectName, reasonLeftSyncScope, leftScope, keep, PruneParents::kYes);
    if (!batch.ok()) return Error::Wrap(batch.error(), "failed to trash out-of-scope files");
    if (*batch) {
      removed.deleted += static_cast<int>((*batch)->Files.size());
      // The server-delete batch wins when both exist; the files of this one are still counted
      // above.
      if (!removed.batch) removed.batch = std::move(*batch);
    }
  }

  // Deepest first, so a parent is judged after its children went.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  // Length can stand for depth because a child's path is longer than its parent's: "a/b/" (4)
  // comes before "a/" (2).
  for (const std::string& folder : folders) {
    Result<std::string> dir = safeJoinDir(rootDir, folder);
    if (!dir.ok()) return Error::Wrap(dir.error(), "folder delete");
    if (removeDirIfEmptyForSync(*dir)) {
      // Parents left empty by this removal go too, but aren't added to `deleted`.
      pruneEmptyParents(rootDir, filepath::Dir(*dir), keep);
      removed.deleted++;
    } else {
      fmt::print(out, "  Kept {} — it still holds local files, so the next sync re-creates it on the server.\n",
                 folder);
    }
  }
  return removed;
}

}  // namespace vq::sync
