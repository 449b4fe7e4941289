/*
 * Turns a scan, the server's list and the cache into the work lists of one pass. planPass first
 * takes excluded files out of the server's list and the cache, then reconciles moves, classifies
 * the rewritten views and sorts the actions by what has to be done. The order matters, because
 * each step consumes the lists of the one before. The small helpers prepare or describe the same
 * lists.
 */
#include "sync/pass_plan.h"

#include <fmt/ostream.h>

#include <unordered_set>

#include "base/unicode.h"
#include "sync/path_index.h"
#include "sync/scope.h"

namespace vq::sync {

using protocol::FileEntry;
using protocol::ServerEntry;

// Files in movedOutOfScope do not count: a plan with nothing else still reports up to date.
bool PassPlan::upToDate() const {
  return actions.empty() && views.Plan.Renames.empty() && views.Plan.LocalMoves.empty();
}

const char* fileWord(int64_t n) { return n == 1 ? "file" : "files"; }

bool isDeclaredBase(std::string_view path, bool hasHash) { return hasHash && !isFolderPath(path); }

void printLeavingAlone(size_t count, std::ostream& out) {
  fmt::print(out, "  Leaving {} {} on the server alone (not synced here — .vqignore or an unsupported type).\n", count,
             fileWord(static_cast<int64_t>(count)));
}

std::vector<protocol::DeclaredBase> declaredBases(const std::vector<ServerEntry>& cachedServer) {
  std::vector<protocol::DeclaredBase> bases;
  for (const ServerEntry& e : cachedServer) {
    if (isDeclaredBase(e.Path, !e.Hash.empty())) bases.push_back({e.Path, e.Hash});
  }
  return bases;
}

std::vector<FileEntry> withoutPaths(std::vector<FileEntry> manifest, const std::vector<std::string>& paths) {
  if (paths.empty()) return manifest;
  std::unordered_set<std::string> drop(paths.begin(), paths.end());
  // Paths match exactly here, letter case included, unlike the lower-cased lookups elsewhere in
  // this file.
  std::erase_if(manifest, [&](const FileEntry& e) { return drop.count(e.Path) > 0; });
  return manifest;
}

std::unordered_map<std::string, std::string> hashesByLowerPath(const std::vector<ServerEntry>& files) {
  std::unordered_map<std::string, std::string> hashes;
  hashes.reserve(files.size());
  for (const ServerEntry& f : files) hashes[ToLower(f.Path)] = f.Hash;
  return hashes;
}

PassPlan planPass(std::vector<FileEntry> manifest, const std::vector<std::string>& excluded,
                  std::vector<ServerEntry> serverFiles, CachedManifest cache, std::ostream& out) {
  PassPlan plan;
  ScopeSplit server = SuppressExcluded(std::move(serverFiles), excluded);
  if (!server.hidden.empty()) printLeavingAlone(server.hidden.size(), out);
  // Has to run before the next line, which moves the cached server list away and drops its
  // excluded entries.
  plan.movedOutOfScope = leftSyncScope(server.hidden, cache.ServerFiles);
  // The cache gets the same exclusions as the server's list; an entry left only in the cache could
  // pass for a file deleted on the server.
  cache.ServerFiles = SuppressExcluded(std::move(cache.ServerFiles), excluded).kept;

  plan.views = reconcileMoves(std::move(manifest), std::move(server.kept), std::move(cache));
  plan.actions = Classify(plan.views.Local, plan.views.Server, plan.views.Cache);
  if (plan.actions.empty()) return plan;

  // The index holds positions in plan.views.Local, so that vector must not change while localEntry
  // is in use.
  PathIndex localAt = indexByPath(plan.views.Local);
  auto localEntry = [&](const std::string& path) -> const FileEntry* {
    auto it = localAt.find(ToLower(path));
    return it == localAt.end() ? nullptr : &plan.views.Local[it->second];
  };
  for (const FileAction& action : plan.actions) {
    switch (action.Action) {
      case ActionPush:
        // A push without a local entry is skipped, as there is nothing to send.
        if (const FileEntry* e = localEntry(action.Path)) plan.pushPaths.push_back(*e);
        break;
      case ActionPull:
        plan.pullPaths.push_back(action.Path);
        break;
      case ActionDeleteServer:
        plan.deleteServerPaths.push_back(action.Path);
        break;
      case ActionDeleteLocal:
        plan.deleteLocalPaths.push_back(action.Path);
        break;
      case ActionConflict:
        // The server settles a conflict when it receives the local copy; without one, the
        // server's copy simply comes down.
        if (const FileEntry* e = localEntry(action.Path)) {
          plan.pushPaths.push_back(*e);
          // Recorded so that a push known to conflict can be told from an ordinary one.
          plan.knownConflicts.insert(ToLower(e->Path));
        } else {
          plan.pullPaths.push_back(action.Path);
        }
        break;
      case ActionNone:
        break;
    }
  }
  return plan;
}

}  // namespace vq::sync
