// The local side of deletions in a pass: files the server no longer holds, and files it moved
// where this copy does not sync, go into trash batches (never deleted outright); folders the
// server removed are removed here when nothing local is left in them. Thread-safe as the file
// system is.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "protocol/sync_wire.h"
#include "sync/trash_batch.h"

namespace vq::sync {

struct LocalRemovals {
  int deleted = 0;                  // files trashed plus folders removed
  std::optional<TrashBatch> batch;  // the first batch written
};

// Removes the project-relative `paths` (folders end in "/") below `rootDir`. Paths whose
// lower-cased form is in `movedOutOfScope` go into a batch of their own; folders the server's
// list `serverView` still has are never pruned.
Result<LocalRemovals> removeLocalPaths(const std::string& rootDir, std::string_view projectName,
                                       const std::vector<std::string>& paths,
                                       const std::unordered_set<std::string>& movedOutOfScope,
                                       const std::vector<protocol::ServerEntry>& serverView, std::ostream& out);

}  // namespace vq::sync
