#include "sync/classify.h"

#include <algorithm>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>

#include "base/unicode.h"
#include "sync/path_index.h"

namespace vq::sync {

namespace {

// One list's view of a path: its spelling there and its hash.
struct Seen {
  std::string path;
  std::string hash;
  bool rejected = false;  // the server refused this content and keeps only a record
};
using SeenBy = std::unordered_map<std::string, Seen>;

template <class T, class HashFn>
SeenBy byLowerPath(const std::vector<T>& items, HashFn hash) {
  SeenBy seen;
  seen.reserve(items.size());
  for (const T& item : items) seen[ToLower(item.Path)] = Seen{item.Path, hash(item)};
  return seen;
}

// The folders that local files imply, each lower-cased with its trailing "/": a local file
// keeps its folders alive whether or not the scan lists them as folder entries.
std::unordered_set<std::string> foldersImpliedByFiles(const std::vector<protocol::FileEntry>& local) {
  std::unordered_set<std::string> folders;
  for (const protocol::FileEntry& entry : local) {
    if (isFolderPath(entry.Path)) continue;
    const std::string lower = ToLower(entry.Path);
    for (std::size_t slash = lower.find('/'); slash != std::string::npos;
         slash = lower.find('/', slash + 1)) {
      folders.insert(lower.substr(0, slash + 1));
    }
  }
  return folders;
}

// Whether one side changed a path since the last sync: it appeared, vanished or got new content.
bool changedSince(const Seen* now, const Seen* cached) {
  if (now == nullptr || cached == nullptr) return (now == nullptr) != (cached == nullptr);
  return now->hash != cached->hash;
}

const Seen* find(const SeenBy& seen, const std::string& key) {
  auto it = seen.find(key);
  return it == seen.end() ? nullptr : &it->second;
}

}  // namespace

Action classify(bool hasLocal, bool hasServer, bool localChanged, bool serverChanged,
                const std::string& localHash, const std::string& serverHash) {
  if (hasLocal && hasServer) {
    if (!localChanged && !serverChanged) return ActionNone;
    if (localChanged && !serverChanged) return ActionPush;
    if (!localChanged) return ActionPull;
    return localHash == serverHash ? ActionNone : ActionConflict;
  }
  if (hasLocal) return localChanged ? ActionPush : ActionDeleteLocal;
  if (hasServer) return serverChanged ? ActionPull : ActionDeleteServer;
  return ActionNone;
}

std::vector<FileAction> Classify(const std::vector<protocol::FileEntry>& local,
                                 const std::vector<protocol::ServerEntry>& server,
                                 const CachedManifest& cache) {
  const SeenBy localSeen = byLowerPath(local, [](const protocol::FileEntry& e) { return e.Hash; });
  SeenBy serverSeen;
  serverSeen.reserve(server.size());
  for (const protocol::ServerEntry& entry : server) {
    serverSeen[ToLower(entry.Path)] = Seen{entry.Path, entry.Hash, !entry.RejectionReason.empty()};
  }
  const SeenBy cachedLocal = byLowerPath(cache.Files, [](const CachedEntry& e) { return e.Hash; });
  const SeenBy cachedServer =
      byLowerPath(cache.ServerFiles, [](const protocol::ServerEntry& e) { return e.Hash; });
  const std::unordered_set<std::string> implied = foldersImpliedByFiles(local);

  std::vector<std::string> keys;
  keys.reserve(localSeen.size() + serverSeen.size() + cachedLocal.size() + cachedServer.size());
  for (const SeenBy* seen :
       std::initializer_list<const SeenBy*>{&localSeen, &serverSeen, &cachedLocal, &cachedServer}) {
    for (const auto& [key, unused] : *seen) keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

  std::vector<FileAction> actions;
  for (const std::string& key : keys) {
    const Seen* l = find(localSeen, key);
    const Seen* s = find(serverSeen, key);
    const Seen* cl = find(cachedLocal, key);
    const Seen* cs = find(cachedServer, key);

    Action action = ActionNone;
    if (l == nullptr && s != nullptr && isFolderPath(s->path) && implied.contains(key)) {
      continue;  // the folder is there locally, holding files
    } else if (s != nullptr && s->rejected) {
      // Refused content is neither pulled nor pushed again unchanged.
      if (l != nullptr && l->hash != s->hash) {
        action = ActionPush;
      } else if (l == nullptr && cl != nullptr) {
        action = ActionDeleteServer;
      }
    } else {
      action = classify(l != nullptr, s != nullptr, changedSince(l, cl), changedSince(s, cs),
                        l ? l->hash : "", s ? s->hash : "");
    }
    if (action == ActionNone) continue;

    const bool onLocalSide = action == ActionPush || action == ActionDeleteLocal;
    actions.push_back(
        FileAction{onLocalSide ? l->path : s->path, action, l ? l->hash : "", s ? s->hash : ""});
  }
  return actions;
}

}  // namespace vq::sync
