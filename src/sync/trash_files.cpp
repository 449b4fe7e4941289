/*
 * Turns a list of project paths into a trash batch in three stages: resolve and check the paths,
 * write the manifest, then move the files. Path and stat errors surface in the first stage, while
 * the project is still untouched. The move loop records its successes in a separate list, and a
 * closing step compares that list with the manifest, so the manifest on disk and the returned
 * batch agree.
 */
#include "sync/trash_files.h"

#include "platform/path.h"
#include "sync/safe_path.h"
#include "sync/trash_move.h"

namespace vq::sync {

namespace {

// Both places are worked out before the first move, so the move loop has no path left to refuse.
struct Candidate {
  TrashedFile file;
  std::string local;    // where it is now
  std::string trashed;  // where it goes in the batch
};

// The files of `paths` that exist, each with both of its places, or the guard's refusal.
Result<std::vector<Candidate>> findCandidates(const std::string& rootDir, const std::string& filesDir,
                                              const std::vector<std::string>& paths,
                                              platform::FileSystem& fs) {
  std::vector<Candidate> found;
  for (const std::string& path : paths) {
    auto local = safeJoin(rootDir, path);
    if (!local.ok()) return Error::Wrap(local.error(), "trash " + path);
    auto info = fs.Lstat(*local);
    if (!info.ok()) {
      // A missing file is skipped, but any other stat error ends the whole call.
      if (info.error().Is(ErrNotExist())) continue;
      return Error::Wrap(info.error(), "trash stat " + path);
    }
    // Lstat does not follow links, so a link to a folder is not taken for a folder here.
    if (info->is_dir()) continue;
    auto trashed = safeJoin(filesDir, path);
    if (!trashed.ok()) return Error::Wrap(trashed.error(), "trash " + path);
    found.push_back({{path, info->size}, std::move(*local), std::move(*trashed)});
  }
  return found;
}

}  // namespace

Result<std::optional<TrashBatch>> trashFiles(const std::string& rootDir, std::string_view projectName,
                                             std::string_view reason, const std::vector<std::string>& paths,
                                             const FolderKeepSet& keep, PruneParents pruneParents,
                                             TimePoint now, platform::FileSystem& fs) {
  if (paths.empty()) return std::optional<TrashBatch>();
  TrashBatch batch{newBatchID(now), now, std::string(projectName), std::string(reason), {}, false};
  const std::string filesDir = batchFilesDir(rootDir, batch.BatchID);
  VQ_ASSIGN_OR_RETURN(std::vector<Candidate> candidates, findCandidates(rootDir, filesDir, paths, fs));
  if (candidates.empty()) return std::optional<TrashBatch>();

  for (const Candidate& c : candidates) batch.Files.push_back(c.file);
  // Nothing has moved yet, so removing the half-made batch folder cannot take a user's file with
  // it.
  if (Error err = writeBatch(rootDir, batch, fs); !err.ok()) {
    (void)fs.RemoveAll(batchDir(rootDir, batch.BatchID));
    return Error::Wrap(err, "writing trash manifest");
  }

  std::vector<TrashedFile> moved;
  // Leaves the batch listing exactly what is in it: the files moved, or no batch at all.
  auto settle = [&]() -> Error {
    if (moved.empty()) {
      VQ_TRY(fs.RemoveAll(batchDir(rootDir, batch.BatchID)));
      (void)fs.Remove(trashDir(rootDir));  // only when no other batch is in it
      return Error();
    }
    // With 3 files listed and 3 moved the manifest is already right; with 1 of 3 moved it is
    // rewritten to list that one.
    if (moved.size() == batch.Files.size()) return Error();
    batch.Files = moved;
    return Error::Wrap(writeBatch(rootDir, batch, fs), "writing trash manifest");
  };
  for (const Candidate& c : candidates) {
    if (Error err = fs.MkdirAll(filepath::Dir(c.trashed), 0755); !err.ok()) {
      (void)settle();
      return Error::Wrap(err, "trash mkdir for " + c.file.Path);
    }
    if (Error err = moveTrashFile(c.local, c.trashed, fs); !err.ok()) {
      // Skipping the push below leaves this file out of `moved`, so settle drops it from the
      // manifest.
      if (err.Is(ErrNotExist()) && !platform::Exists(fs, c.local)) continue;  // gone meanwhile
      (void)settle();
      return Error::Wrap(err, "trash move " + c.file.Path);
    }
    moved.push_back(c.file);
    if (pruneParents == PruneParents::kYes) pruneEmptyParents(rootDir, filepath::Dir(c.local), keep, fs);
  }
  VQ_TRY(settle());
  if (moved.empty()) return std::optional<TrashBatch>();
  return std::optional<TrashBatch>(std::move(batch));
}

}  // namespace vq::sync
