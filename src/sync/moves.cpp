/*
 * Turns the differences between the current lists and the cache into planned renames, and rewrites
 * the lists as though those renames had been done. reconcileMoves runs both detections on the
 * untouched lists, then builds the path indexes and repeats planMoves over the cached server
 * entries until a pass plans nothing or the pass limit is reached. The passes share positions into
 * the view vectors: place changes an entry's path, its index key and its placed flag together, so
 * later entries and passes see the paths as the planned renames will leave them.
 */
#include "sync/moves.h"

#include <optional>

#include "base/unicode.h"

namespace vq::sync {

namespace {

// The entry of a view at `path`, unless planning put it there for another file.
std::optional<std::size_t> entryAt(const PathIndex& index, const std::vector<bool>& placed,
                                   const std::string& path) {
  auto it = index.find(ToLower(path));
  if (it == index.end() || placed[it->second]) return std::nullopt;
  return it->second;
}

// Any entry of a view at `path`.
std::optional<std::size_t> anyAt(const PathIndex& index, const std::string& path) {
  auto it = index.find(ToLower(path));
  if (it == index.end()) return std::nullopt;
  return it->second;
}

// Puts the entry at `pos` of `items` at `target`, re-keying `index`. A key still held by an
// entry in its own place stays with it: that file is yet to be planned.
template <class T>
void place(std::vector<T>& items, std::size_t pos, const std::string& target, PathIndex& index,
           std::vector<bool>& placed) {
  // The old key is dropped only while it still points at this entry; another entry may have taken
  // it over, and erasing it then would hide that one.
  if (auto it = index.find(ToLower(items[pos].Path)); it != index.end() && it->second == pos) index.erase(it);
  auto [it, fresh] = index.try_emplace(ToLower(target), pos);
  // A key held by an entry that was itself placed goes to the newcomer, while an unplaced holder
  // keeps it and this entry is then reachable only by position.
  if (!fresh && placed[it->second]) it->second = pos;
  items[pos].Path = target;
  placed[pos] = true;
}

// Where a file is now on one side: its new path when that side moved it, else its entry at the
// old path, if any.
struct Whereabouts {
  std::string path;
  // Empty when the view has no entry there; the path above is still valid.
  std::optional<std::size_t> pos;  // its entry in that side's view
};

}  // namespace

// Counts how often each cached id occurs on both lists, then reports the ids seen exactly once on
// each whose path differs. The map borrows its keys and paths from the arguments, which must stay
// unchanged until the result is built.
MoveMap detectServerMoves(const std::vector<protocol::ServerEntry>& server,
                          const std::vector<protocol::ServerEntry>& cachedServer) {
  // An id seen twice on either list does not say which file went where.
  struct Sightings {
    int cached = 0, current = 0;
    const std::string* cachedPath = nullptr;
  };
  std::unordered_map<std::string_view, Sightings> ids;
  ids.reserve(cachedServer.size());
  for (const protocol::ServerEntry& entry : cachedServer) {
    if (entry.ID.empty() || isFolderPath(entry.Path)) continue;
    Sightings& seen = ids[entry.ID];
    ++seen.cached;
    seen.cachedPath = &entry.Path;
  }
  for (const protocol::ServerEntry& entry : server) {
    if (entry.ID.empty() || isFolderPath(entry.Path)) continue;
    // Ids the cache never had belong to new files and are not counted.
    if (auto it = ids.find(entry.ID); it != ids.end()) ++it->second.current;
  }
  MoveMap moves;
  for (const protocol::ServerEntry& entry : server) {
    if (entry.ID.empty() || isFolderPath(entry.Path)) continue;
    auto it = ids.find(entry.ID);
    if (it == ids.end() || it->second.cached != 1 || it->second.current != 1) continue;
    const std::string& old = *it->second.cachedPath;
    if (old != entry.Path && !samePathFold(old, entry.Path)) moves[ToLower(old)] = entry.Path;
  }
  return moves;
}

// Pairs hashes of cached paths missing from the scan with hashes of scanned paths missing from the
// cache. A path present on both lists counts as neither, even if its content changed. If two files
// with one hash went and one came, the source is ambiguous and no move is reported.
MoveMap detectLocalMoves(const std::vector<protocol::FileEntry>& local,
                         const std::vector<CachedEntry>& cachedLocal, const FoldedOrder& localOrder,
                         const FoldedOrder& cachedLocalOrder) {
  // One buffer serves all lookups, so folding a path need not allocate each time.
  std::string lowered;
  auto holds = [&](const FoldedOrder& order, const std::string& path) {
    lowered.clear();
    AppendLower(lowered, path);
    return order.find(lowered) != FoldedOrder::kNone;
  };
  std::unordered_map<std::string_view, std::vector<const std::string*>> gone, came;
  for (const CachedEntry& entry : cachedLocal) {
    if (entry.Hash.empty() || isFolderPath(entry.Path) || holds(localOrder, entry.Path)) continue;
    gone[entry.Hash].push_back(&entry.Path);
  }
  if (gone.empty()) return {};
  for (const protocol::FileEntry& entry : local) {
    if (entry.Hash.empty() || isFolderPath(entry.Path) || holds(cachedLocalOrder, entry.Path)) continue;
    came[entry.Hash].push_back(&entry.Path);
  }
  MoveMap moves;
  for (const auto& [hash, from] : gone) {
    auto to = came.find(hash);
    if (from.size() == 1 && to != came.end() && to->second.size() == 1)
      moves[ToLower(*from[0])] = *to->second[0];
  }
  return moves;
}

// The positions stay valid because planning edits entries in place; adding or removing entries in
// a view would break the indexes and flags.
moveIndexes::moveIndexes(const reconciledViews& views)
    : localAt(indexByPath(views.Local)),
      serverAt(indexByPath(views.Server)),
      cachedLocalAt(indexByPath(views.Cache.Files)),
      localPlaced(views.Local.size(), false),
      serverPlaced(views.Server.size(), false),
      cachedLocalPlaced(views.Cache.Files.size(), false) {}

bool planMoves(reconciledViews& views, std::vector<bool>& handled, const MoveMap& serverMoves,
               const MoveMap& localMoves, moveIndexes& at) {
  bool progressed = false;
  for (std::size_t i = 0; i < views.Cache.ServerFiles.size(); ++i) {
    if (handled[i]) continue;
    protocol::ServerEntry& cached = views.Cache.ServerFiles[i];
    const std::string old = ToLower(cached.Path);
    const auto serverMove = serverMoves.find(old);
    const auto localMove = localMoves.find(old);
    const bool movedOnServer = serverMove != serverMoves.end();
    const bool movedLocally = localMove != localMoves.end();
    if (isFolderPath(cached.Path) || (!movedOnServer && !movedLocally)) {
      handled[i] = true;
      continue;
    }

    std::optional<Whereabouts> serverNow;
    if (movedOnServer) {
      serverNow = Whereabouts{serverMove->second, anyAt(at.serverAt, serverMove->second)};
    } else if (auto pos = entryAt(at.serverAt, at.serverPlaced, cached.Path)) {
      // Another file created at the old path after this one left is not this one.
      const std::string& id = views.Server[*pos].ID;
      // A missing id on either side proves nothing, so the entry is then taken to be the same
      // file.
      if (cached.ID.empty() || id.empty() || id == cached.ID)
        serverNow = Whereabouts{views.Server[*pos].Path, pos};
    }
    std::optional<Whereabouts> localNow;
    if (movedLocally) {
      localNow = Whereabouts{localMove->second, anyAt(at.localAt, localMove->second)};
    } else if (auto pos = entryAt(at.localAt, at.localPlaced, cached.Path)) {
      localNow = Whereabouts{views.Local[*pos].Path, pos};
    }
    if (!serverNow) {
      handled[i] = true;  // gone from the server: classification deals with it
      continue;
    }

    // A target still taken by another file waits for a later pass.
    const std::string& target = movedLocally ? localMove->second : serverMove->second;
    // Leaving the entry unhandled is what makes a later pass retry it. Say the server moved a to b
    // and b to c, and the cache lists a first: a waits because the local b is in the way, b is
    // planned to c, and the next pass finds b free and plans a. In a swap of a and b both entries
    // wait, and neither is planned.
    if (auto taken = anyAt(at.localAt, target); taken && (!localNow || taken != localNow->pos)) continue;
    if (auto taken = anyAt(at.serverAt, target); taken && taken != serverNow->pos) {
      // An occupant with the cached id is this same file, so it does not block the move.
      if (cached.ID.empty() || views.Server[*taken].ID != cached.ID) continue;
    }

    // A side already at the target needs no rename. If the cached a became b locally and c on the
    // server, the target is b: nothing is planned on disk, and the server gets c to b.
    if (localNow && !samePathFold(localNow->path, target))
      views.Plan.LocalMoves.push_back({localNow->path, target});
    if (!samePathFold(serverNow->path, target)) views.Plan.Renames.push_back({serverNow->path, target});

    handled[i] = true;
    // The lookup needs the old cached path, so it must come before that path is overwritten below.
    if (auto pos = entryAt(at.cachedLocalAt, at.cachedLocalPlaced, cached.Path)) {
      place(views.Cache.Files, *pos, target, at.cachedLocalAt, at.cachedLocalPlaced);
    }
    cached.Path = target;
    if (serverNow->pos) place(views.Server, *serverNow->pos, target, at.serverAt, at.serverPlaced);
    if (localNow && localNow->pos) place(views.Local, *localNow->pos, target, at.localAt, at.localPlaced);
    progressed = true;
  }
  return progressed;
}

reconciledViews reconcileMoves(std::vector<protocol::FileEntry> local, std::vector<protocol::ServerEntry> server,
                               CachedManifest cache) {
  // Detection has to finish before the lists are moved from below; the maps own their strings and
  // so outlive that.
  const MoveMap serverMoves = detectServerMoves(server, cache.ServerFiles);
  const MoveMap localMoves =
      detectLocalMoves(local, cache.Files, FoldedOrder::Of(local), FoldedOrder::Of(cache.Files));
  reconciledViews views;
  views.Local = std::move(local);
  views.Server = std::move(server);
  views.Cache.Files = std::move(cache.Files);
  views.Cache.ServerFiles = std::move(cache.ServerFiles);
  if (serverMoves.empty() && localMoves.empty()) return views;

  moveIndexes at(views);
  std::vector<bool> handled(views.Cache.ServerFiles.size(), false);
  for (int pass = 0; pass < maxMovePasses; ++pass) {
    // A pass that plans nothing leaves the views unchanged, so another would block on the same
    // entries. Entries still waiting when the loop ends keep their cached paths and have no rename
    // planned.
    if (!planMoves(views, handled, serverMoves, localMoves, at)) break;
  }
  return views;
}

}  // namespace vq::sync
