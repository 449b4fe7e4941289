// Classification: the three-way comparison of a pass. Every path known to the scan, the
// server's list or either half of the manifest cache gets one action, measured against what
// both sides looked like at the end of the last sync: nothing, push, pull, delete on the
// server, delete locally, or conflict. Paths are compared without letter case; each action
// carries the spelling of the side it acts on. Pure functions; thread-safe.
#pragma once

#include <string>
#include <vector>

#include "protocol/sync_wire.h"
#include "sync/cached_manifest.h"

namespace vq::sync {

enum Action : int {
  ActionNone = 0,          // both sides agree, or nothing to do; never emitted
  ActionPush = 1,          // upload the local file (new, or changed only locally)
  ActionPull = 2,          // download the server file (new, or changed only on the server)
  ActionDeleteServer = 3,  // deleted locally, unchanged on the server
  ActionDeleteLocal = 4,   // deleted on the server, unchanged locally (the run trashes it)
  ActionConflict = 5,      // both sides changed it to different contents
};

struct FileAction {
  // The local spelling for ActionPush and ActionDeleteLocal, the server's for the others.
  std::string Path;
  ::vq::sync::Action Action = ActionNone;
  std::string LocalHash;   // empty when there is no local file
  std::string ServerHash;  // empty when the server has no file
  bool operator==(const FileAction&) const = default;
};

// The actions for every path that needs work, sorted by lower-cased path. `server` is the
// server's list with the entries the scan excluded already removed.
std::vector<FileAction> Classify(const std::vector<protocol::FileEntry>& local,
                                 const std::vector<protocol::ServerEntry>& server,
                                 const CachedManifest& cache);

// The decision for one path from whether each side has it, whether each side changed it since
// the last sync, and the two hashes.
Action classify(bool hasLocal, bool hasServer, bool localChanged, bool serverChanged,
                const std::string& localHash, const std::string& serverHash);

}  // namespace vq::sync
