// Move reconciliation: renames made on either side since the last sync, found and planned once
// per pass before classification. Server renames are found by the server's stable file ids,
// local renames by unchanged content whose hash is unique among the files that went and the
// files that came. Each renamed file gets one target (the local name wins when both sides
// renamed it); the renames still to be done on each side are planned, and the local, server
// and cache views are rewritten so that classification sees the file at its target everywhere.
// Renames that only change letter case are not moves. Pure functions; thread-safe.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/sync_wire.h"
#include "sync/cached_manifest.h"
#include "sync/folded_order.h"
#include "sync/local_move.h"
#include "sync/path_index.h"

namespace vq::sync {

// Planning passes: a rename whose target is still taken waits for a later pass, so chains are
// planned in an order where each target is free; cycles stay blocked.
inline constexpr int maxMovePasses = 8;

// Lower-cased old path to the new path, in the spelling of the side that moved the file.
using MoveMap = std::unordered_map<std::string, std::string>;

// A rename to send to the server: server paths.
using renamePair = protocol::MoveItem;

struct MovePlan {
  std::vector<renamePair> Renames;    // on the server, in the order planned
  std::vector<LocalMove> LocalMoves;  // on disk, in the order planned
  bool operator==(const MovePlan&) const = default;
};

struct reconciledViews {
  std::vector<protocol::FileEntry> Local;
  std::vector<protocol::ServerEntry> Server;
  CachedManifest Cache;  // its Version is not carried over
  MovePlan Plan;
};

// The views of the scan `local`, the server's list `server` and `cache`, with renames planned;
// the lists become the views.
reconciledViews reconcileMoves(std::vector<protocol::FileEntry> local, std::vector<protocol::ServerEntry> server,
                               CachedManifest cache);

// Files whose server id the cache knew at another path (not only in another letter case).
MoveMap detectServerMoves(const std::vector<protocol::ServerEntry>& server,
                          const std::vector<protocol::ServerEntry>& cachedServer);

// Files that went from one cached path and came at one new path with the same content.
MoveMap detectLocalMoves(const std::vector<protocol::FileEntry>& local,
                         const std::vector<CachedEntry>& cachedLocal, const FoldedOrder& localOrder,
                         const FoldedOrder& cachedLocalOrder);

// Lower-cased path to position in each view that planning rewrites, kept up to date as it
// rewrites them, and which entries it has put at a new path: an entry placed at another file's
// old path is not that file.
struct moveIndexes {
  PathIndex localAt;        // views.Local
  PathIndex serverAt;       // views.Server
  PathIndex cachedLocalAt;  // views.Cache.Files
  std::vector<bool> localPlaced, serverPlaced, cachedLocalPlaced;

  explicit moveIndexes(const reconciledViews& views);
};

// One planning pass over the cache's server entries not yet handled; true when it planned
// anything.
bool planMoves(reconciledViews& views, std::vector<bool>& handled, const MoveMap& serverMoves,
               const MoveMap& localMoves, moveIndexes& at);

}  // namespace vq::sync
