// The manifest cache a pass leaves behind, built from what the pass did rather than from a new
// scan or another request: a local entry for every file and folder now present here and a server
// entry for every file the service now holds. The next pass measures both sides' changes against
// it, so it records only what is known to exist. After a push that failed half-way, a more
// cautious local side records as synced only what reached the service.
//
// Paths are compared without letter case unless said otherwise; where a list holds one path
// twice, the later entry wins a lookup. Pure functions; thread-safe.
#pragma once

#include <string>
#include <vector>

#include "protocol/sync_wire.h"
#include "sync/cached_manifest.h"
#include "sync/file_ids.h"
#include "sync/repairs.h"

namespace vq::sync {

// A modification time that makes the next scan hash the file again.
inline constexpr int64_t mtimeUnknown = 0;

// The local side after a completed pass: `originalManifest` without the trashed paths, the pulled
// paths with the server's hash (their size kept, mtimeUnknown), and pulled paths that were not
// here before appended in pull order with size 0.
std::vector<protocol::FileEntry> buildPostSyncManifest(
    const std::vector<protocol::FileEntry>& originalManifest, const std::vector<std::string>& trashedPaths,
    const std::vector<std::string>& pulledPaths, const std::vector<protocol::ServerEntry>& serverFiles);

// The server side after a completed pass: `serverFiles` without the deleted paths and with the
// renamed ones at their new path (id, hash and rejection kept, size dropped); then each pushed
// entry sets the hash of the first entry at its path, or is appended with the id the upload got.
std::vector<protocol::ServerEntry> buildPostSyncServerFiles(
    const std::vector<protocol::ServerEntry>& serverFiles, const std::vector<std::string>& deletedPaths,
    const std::vector<protocol::FileEntry>& pushedEntries, const std::vector<protocol::MoveItem>& renames,
    const fileIDs& ids);

// The local side after a failed push: entries that reached the service (`pushed`) as scanned;
// other files the cache knew with their old hash and staleMtime, so they count as changed next
// time; files new since the cache left out.
std::vector<protocol::FileEntry> manifestAfterPartialPush(const CachedManifest& previous,
                                                          const std::vector<protocol::FileEntry>& manifest,
                                                          const std::vector<protocol::FileEntry>& pushed);

// What a completed pass did, for the cache it leaves.
struct postSyncInputs {
  const std::vector<protocol::FileEntry>& localView;      // after moves and adoption
  const std::vector<std::string>& trashedPaths;           // removed locally
  const std::vector<std::string>& pulledPaths;            // all the pass set out to pull
  const std::vector<std::string>& unwritablePaths;        // pulls that could not be written here
  const std::vector<protocol::ServerEntry>& serverView;   // after moves
  const std::vector<std::string>& deletedPaths;           // deleted on the server
  const std::vector<protocol::FileEntry>& pushedEntries;  // pushed, then unsupported
  const std::vector<protocol::MoveItem>& renames;         // sent to the server
  const fileIDs& ids;
  const rewrittenFiles& rewritten;  // documents written with the service's rewritten links
};

struct postSyncCache {
  std::vector<protocol::FileEntry> Files;
  std::vector<protocol::ServerEntry> ServerFiles;
  bool operator==(const postSyncCache&) const = default;
};

// Both sides of the cache of a completed pass. Unwritable paths (exact spelling) are in neither
// side, so the next pass pulls them again; a rewritten document has the rewritten text's hash on
// both sides, and its size locally (its modification time kept).
postSyncCache buildPostSyncCache(const postSyncInputs& in);

}  // namespace vq::sync
