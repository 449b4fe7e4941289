// Moving the local files that a sync pass takes away into a new trash batch. Thread-safe as the
// FileSystem is.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/fs.h"
#include "sync/empty_folders.h"
#include "sync/trash_batch.h"

namespace vq::sync {

enum class PruneParents { kNo, kYes };

// Moves the files at the project-relative `paths` into one new batch made at `now`, with
// `projectName` and `reason` in its manifest, and returns it; nothing when none of the files
// exists (no batch folder is left then). Folders are skipped. With PruneParents::kYes the
// folders that a move left empty are removed, except those in `keep`.
//
// Nothing is lost whenever this stops: the manifest listing every file about to move is written
// before the first move, so a process killed midway leaves each file either in place or in a
// batch that lists it (restore reports the ones that never moved as missing from the trash).
// When a move fails, the files moved so far stay in the batch and the manifest is cut down to
// them. A path the guard refuses stops everything before anything moves.
Result<std::optional<TrashBatch>> trashFiles(const std::string& rootDir, std::string_view projectName,
                                             std::string_view reason, const std::vector<std::string>& paths,
                                             const FolderKeepSet& keep, PruneParents pruneParents,
                                             TimePoint now = std::chrono::system_clock::now(),
                                             platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::sync
