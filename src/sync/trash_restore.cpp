#include "sync/trash_restore.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <unordered_set>

#include "platform/path.h"
#include "sync/safe_path.h"
#include "sync/trash_batch.h"
#include "sync/trash_move.h"

namespace vq::sync {

namespace {

struct Placement {
  std::string target;   // in the project
  std::string trashed;  // in the batch
};

// Whether anything at all is at `path`; a path that cannot be examined counts as taken.
bool occupied(const std::string& path, platform::FileSystem& fs) {
  auto info = fs.Lstat(path);
  return info.ok() || !info.error().Is(ErrNotExist());
}

}  // namespace

Error RestoreBatchFiles(const std::string& rootDir, std::string_view batchID,
                        const std::vector<std::string>& paths, RestoreResult& result,
                        platform::FileSystem& fs) {
  result = {};
  VQ_ASSIGN_OR_RETURN(TrashBatch batch, LoadBatch(rootDir, batchID, fs));

  std::unordered_set<std::string> filter;
  if (!paths.empty()) {
    std::unordered_set<std::string> inBatch;
    for (const TrashedFile& f : batch.Files) inBatch.insert(f.Path);
    std::vector<std::string> unknown;
    for (const std::string& p : paths) {
      std::string slashed = p;
      std::replace(slashed.begin(), slashed.end(), '\\', '/');
      if (inBatch.contains(slashed)) {
        filter.insert(std::move(slashed));
      } else {
        unknown.push_back(p);
      }
    }
    if (!unknown.empty())
      return Errorf("path(s) not in batch {}: {}", batch.BatchID, fmt::join(unknown, ", "));
  }
  auto wanted = [&](const TrashedFile& f) { return filter.empty() || filter.contains(f.Path); };

  // Every place is checked before the first move, so a manifest that points outside the
  // project moves nothing at all.
  const std::string filesDir = batchFilesDir(rootDir, batch.BatchID);
  std::vector<Placement> places(batch.Files.size());
  for (std::size_t i = 0; i < batch.Files.size(); ++i) {
    const TrashedFile& f = batch.Files[i];
    if (!wanted(f)) continue;
    auto target = safeJoin(rootDir, f.Path);
    if (!target.ok()) return Error::Wrap(target.error(), "restore " + f.Path);
    auto trashed = safeJoin(filesDir, f.Path);
    if (!trashed.ok()) return Error::Wrap(trashed.error(), "restore " + f.Path);
    places[i] = {std::move(*target), std::move(*trashed)};
  }

  std::vector<TrashedFile> staying;
  for (std::size_t i = 0; i < batch.Files.size(); ++i) {
    const TrashedFile& f = batch.Files[i];
    const Placement& place = places[i];
    if (!wanted(f)) {
      staying.push_back(f);
    } else if (!occupied(place.trashed, fs)) {
      result.Missing.push_back(f.Path);
    } else if (occupied(place.target, fs)) {
      result.Skipped.push_back(f.Path);
      staying.push_back(f);
    } else {
      VQ_TRY(Error::Wrap(fs.MkdirAll(filepath::Dir(place.target), 0755), "restore mkdir"));
      Error moved = moveTrashFile(place.trashed, place.target, fs);
      if (moved.Is(ErrExist())) {
        // Something was made at the target since the look above: it is kept, like any other.
        result.Skipped.push_back(f.Path);
        staying.push_back(f);
        continue;
      }
      VQ_TRY(Error::Wrap(moved, "restore move " + f.Path));
      ++result.Restored;
    }
  }

  if (staying.empty()) {
    (void)fs.RemoveAll(batchDir(rootDir, batch.BatchID));
  } else {
    batch.Files = std::move(staying);
    batch.Reviewed = true;
    // The files are back either way; a stale list only shows them as missing next time.
    (void)writeBatch(rootDir, batch, fs);
  }
  return Error();
}

}  // namespace vq::sync
