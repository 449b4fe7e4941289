/*
 * Computes the local and the server list that a sync pass caches, from the lists it worked on and
 * the paths it trashed, pulled, deleted, renamed and pushed. The two list builders first turn
 * their inputs into lookups by lower-cased path, then walk the base list once in order and append
 * what it lacked. buildPostSyncCache runs both, drops unwritable paths and lays the hashes of
 * rewritten documents over the result. manifestAfterPartialPush stands apart and yields only a
 * local side.
 */
#include "sync/post_sync_manifest.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/unicode.h"

namespace vq::sync {

namespace {

using PathSet = std::unordered_set<std::string>;

PathSet lowerSet(const std::vector<std::string>& paths) {
  PathSet set;
  for (const std::string& path : paths) set.insert(ToLower(path));
  return set;
}

PathSet lowerSet(const std::vector<protocol::FileEntry>& entries) {
  PathSet set;
  for (const protocol::FileEntry& entry : entries) set.insert(ToLower(entry.Path));
  return set;
}

}  // namespace

std::vector<protocol::FileEntry> buildPostSyncManifest(
    const std::vector<protocol::FileEntry>& originalManifest, const std::vector<std::string>& trashedPaths,
    const std::vector<std::string>& pulledPaths, const std::vector<protocol::ServerEntry>& serverFiles) {
  std::unordered_map<std::string, std::string> serverHash;
  for (const protocol::ServerEntry& entry : serverFiles) serverHash[ToLower(entry.Path)] = entry.Hash;
  std::unordered_map<std::string, std::string> pulledHash;
  for (const std::string& path : pulledPaths) {
    std::string key = ToLower(path);
    // A pulled path that the server list lacks gets no hash here; further down, its local entry
    // then stays as scanned, and no entry is added if there was none.
    if (auto it = serverHash.find(key); it != serverHash.end()) pulledHash[key] = it->second;
  }
  const PathSet trashed = lowerSet(trashedPaths);

  std::vector<protocol::FileEntry> files;
  files.reserve(originalManifest.size() + pulledPaths.size());
  PathSet emitted;
  for (const protocol::FileEntry& entry : originalManifest) {
    std::string key = ToLower(entry.Path);
    if (trashed.contains(key)) continue;
    if (auto it = pulledHash.find(key); it != pulledHash.end()) {
      files.push_back({entry.Path, it->second, entry.Size, mtimeUnknown});
      emitted.insert(std::move(key));
    } else {
      files.push_back(entry);
    }
  }
  for (const std::string& path : pulledPaths) {
    std::string key = ToLower(path);
    auto it = pulledHash.find(key);
    // Trashed paths are not checked again: a path both trashed and pulled was skipped above, so it
    // comes back here as a new entry with size 0.
    if (it == pulledHash.end() || emitted.contains(key)) continue;
    files.push_back({path, it->second, 0, mtimeUnknown});
    emitted.insert(std::move(key));
  }
  return files;
}

std::vector<protocol::ServerEntry> buildPostSyncServerFiles(
    const std::vector<protocol::ServerEntry>& serverFiles, const std::vector<std::string>& deletedPaths,
    const std::vector<protocol::FileEntry>& pushedEntries, const std::vector<protocol::MoveItem>& renames,
    const fileIDs& ids) {
  const PathSet deleted = lowerSet(deletedPaths);
  std::unordered_map<std::string, std::string> renamedTo;
  for (const protocol::MoveItem& rename : renames) renamedTo[ToLower(rename.From)] = rename.To;

  std::vector<protocol::ServerEntry> files;
  files.reserve(serverFiles.size() + pushedEntries.size());
  for (const protocol::ServerEntry& entry : serverFiles) {
    std::string key = ToLower(entry.Path);
    if (deleted.contains(key)) continue;
    // Each entry is looked up once, by the path it had before. With renames a to b and b to c, the
    // entry at a ends at b, and a deletion of the old path wins over its rename.
    if (auto it = renamedTo.find(key); it != renamedTo.end()) {
      files.push_back({entry.ID, it->second, entry.Hash, 0, entry.RejectionReason});
    } else {
      files.push_back(entry);
    }
  }
  // The first entry at each path takes a pushed hash.
  std::unordered_map<std::string, std::size_t> firstAt;
  // Built after the renames, so a push to a renamed file finds it at its new path. emplace leaves
  // an existing index alone, which keeps the first of two entries at one path.
  for (std::size_t i = 0; i < files.size(); ++i) firstAt.emplace(ToLower(files[i].Path), i);
  for (const protocol::FileEntry& pushed : pushedEntries) {
    // files.size() is the index the entry gets if it is appended below, so a second push of the
    // same path finds it and only replaces the hash.
    auto [it, added] = firstAt.emplace(ToLower(pushed.Path), files.size());
    if (added) {
      files.push_back({ids.get(pushed.Path), pushed.Path, pushed.Hash, 0, ""});
    } else {
      files[it->second].Hash = pushed.Hash;
    }
  }
  return files;
}

std::vector<protocol::FileEntry> manifestAfterPartialPush(const CachedManifest& previous,
                                                          const std::vector<protocol::FileEntry>& manifest,
                                                          const std::vector<protocol::FileEntry>& pushed) {
  const PathSet landed = lowerSet(pushed);
  std::unordered_map<std::string, std::string> before;
  for (const CachedEntry& entry : previous.Files) before[ToLower(entry.Path)] = entry.Hash;

  std::vector<protocol::FileEntry> files;
  for (const protocol::FileEntry& entry : manifest) {
    std::string key = ToLower(entry.Path);
    if (landed.contains(key)) {
      files.push_back(entry);
    } else if (auto it = before.find(key); it != before.end()) {
      files.push_back({entry.Path, it->second, entry.Size, staleMtime});
    }
  }
  return files;
}

postSyncCache buildPostSyncCache(const postSyncInputs& in) {
  const PathSet unwritable(in.unwritablePaths.begin(), in.unwritablePaths.end());  // exact spelling
  auto writable = [&](const std::string& path) { return !unwritable.contains(path); };
  std::vector<std::string> pulled;
  // A pull left out here does not remove a local entry: a file that was already present keeps its
  // scanned hash, size and time.
  std::copy_if(in.pulledPaths.begin(), in.pulledPaths.end(), std::back_inserter(pulled), writable);

  postSyncCache cache;
  cache.Files = buildPostSyncManifest(in.localView, in.trashedPaths, pulled, in.serverView);
  cache.ServerFiles =
      buildPostSyncServerFiles(in.serverView, in.deletedPaths, in.pushedEntries, in.renames, in.ids);
  // Runs on the finished list, so it tests paths after renames and pushes.
  std::erase_if(cache.ServerFiles, [&](const protocol::ServerEntry& entry) { return !writable(entry.Path); });

  // Must follow both builders, since they fill in the hash of the server's list or of the push,
  // which these loops replace.
  for (protocol::FileEntry& entry : cache.Files) {
    if (auto it = in.rewritten.find(entry.Path); it != in.rewritten.end()) {
      entry.Hash = it->second.ContentHash;
      entry.Size = static_cast<int64_t>(it->second.Content.size());
    }
  }
  for (protocol::ServerEntry& entry : cache.ServerFiles) {
    if (auto it = in.rewritten.find(entry.Path); it != in.rewritten.end())
      entry.Hash = it->second.ContentHash;
  }
  return cache;
}

}  // namespace vq::sync
