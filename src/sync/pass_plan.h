// What a pass will do, worked out from its scan and the server's diff answer before anything
// changes: the server files the scan leaves alone, the renames on both sides, and the actions
// sorted into the lists of the stages that carry them out. Shared by the sync pass and by its
// dry run, which prints the plan instead. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "protocol/sync_wire.h"
#include "sync/classify.h"
#include "sync/moves.h"

namespace vq::sync {

struct PassPlan {
  // The local, server and cache views after move reconciliation, and the renames to make.
  reconciledViews views;
  // Lower-cased cached paths of files the server moved where this copy does not sync.
  std::unordered_set<std::string> movedOutOfScope;
  std::vector<FileAction> actions;
  std::vector<protocol::FileEntry> pushPaths;
  std::vector<std::string> pullPaths;
  std::vector<std::string> deleteServerPaths;
  std::vector<std::string> deleteLocalPaths;
  std::unordered_set<std::string> knownConflicts;  // lower-cased

  // No action and no rename on either side.
  bool upToDate() const;
};

// Plans a pass from the scan (`manifest` with out-of-region files already removed, and its
// `excluded` paths), the server's list and the cache as loaded. Prints the line about server
// files left alone to `out`. Takes the lists so that it can let them go once the views that
// replace them are made: a pass over a large project holds one copy at a time.
PassPlan planPass(std::vector<protocol::FileEntry> manifest, const std::vector<std::string>& excluded,
                  std::vector<protocol::ServerEntry> serverFiles, CachedManifest cache, std::ostream& out);

// The bases the diff declares: each cached server file's path and hash (folders and files
// without a hash have none).
std::vector<protocol::DeclaredBase> declaredBases(const std::vector<protocol::ServerEntry>& cachedServer);
// Whether a cached server file at `path` is declared as a base.
bool isDeclaredBase(std::string_view path, bool hasHash);

// The line about the `count` server files the scan's exclusions leave alone.
void printLeavingAlone(size_t count, std::ostream& out);

// `manifest` without the entries at exactly one of `paths`.
std::vector<protocol::FileEntry> withoutPaths(std::vector<protocol::FileEntry> manifest,
                                              const std::vector<std::string>& paths);

// Lower-cased path to content hash of `files`, later entries winning.
std::unordered_map<std::string, std::string> hashesByLowerPath(
    const std::vector<protocol::ServerEntry>& files);

// "file" or "files" after a count.
const char* fileWord(int64_t n);

}  // namespace vq::sync
