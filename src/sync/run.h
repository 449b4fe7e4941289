// One sync pass over one project folder: scan, diff (which takes the server's sync lock), renames
// on both sides, push, pull, server deletes, local removals into the trash, trash pruning, the
// new manifest cache and a one-line summary. Every stage is its own module; this one fixes their
// order, what each hands the next, which request carries the lock's release, and what is
// counted and printed.
//
// Whatever way a pass ends, the lock heartbeat is stopped and a lock that was granted and not
// yet released is released. Progress and warning lines go to `out`.
//
// Thread-safety: one pass runs on the caller's thread (push starts upload tasks of its own);
// passes of one project must not overlap.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "sync/client.h"
#include "sync/progress.h"
#include "sync/trash_batch.h"

namespace vq::sync {

struct SyncResult {
  int Pushed = 0;       // entries that reached the server (files and folders)
  int Pulled = 0;       // folders created and files written locally
  int Deleted = 0;      // deleted on the server, moved to the trash, or local folders removed
  int Renamed = 0;      // renames applied locally plus renames sent to the server
  int Unchanged = 0;    // entries of the new cache that were neither pushed nor pulled
  int Unsupported = 0;  // files the server did not store
  int Merged = 0;       // documents the server merged with a concurrent edit
  int Displaced = 0;    // conflicts the local copy won; the server's copy went to history
  int Repaired = 0;     // server renames for Windows compatibility applied locally
  std::optional<sync::TrashBatch> TrashBatch;  // the first trash batch this pass wrote
  std::vector<std::string> OutOfRegion;  // local paths outside the granted folders
  std::vector<std::string> Unwritable;   // server paths that could not be written here
};

// Runs one pass over the absolute project root `rootDir`, syncing under `projectName`. Gives
// `client` a sync token when it has none. `dev` lifts the upload size limit; `progress` may be
// empty.
Result<SyncResult> Run(const std::string& rootDir, std::string_view projectName, Client& client, bool dev,
                       const ProgressFunc& progress, std::ostream& out);

// True when `err` says the project is unavailable; a project handed off to another account is
// forgotten first, so the folder syncs afresh as a new project next time.
bool onProjectUnavailable(const std::string& rootDir, const Error& err);

}  // namespace vq::sync
