// The manifest cache, .vq/manifest.json: the CachedManifest of the last sync, written after each
// pass and read at the start of the next. A missing file is a first sync; a file that cannot be
// read or decoded is a first sync too, announced with a warning, and a corrupt one is moved
// aside to manifest.json.corrupt rather than lost. Neither ever fails a pass.
//
// Files written by older versions (no "version" 2) hashed markdown over raw bytes, so their
// markdown hashes come back marked stale and are never reused.
//
// Thread-safe as the FileSystem is; one pass reads and writes its project's cache at a time.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "platform/fs.h"
#include "protocol/sync_wire.h"
#include "sync/cached_manifest.h"
#include "sync/compact_manifest.h"

namespace vq::sync {

struct ScanResult;  // sync/scan.h, which reads the cache through this file

// root/.vq/manifest.json.
std::string manifestCachePath(const std::string& root);

// The cache of the project at `root`, or an empty one (version 0, no files) when there is none
// or it is unusable; warnings go to `out`. Call once per pass and hand the result to the scan.
CachedManifest loadCache(const std::string& root, std::ostream& out,
                         platform::FileSystem& fs = platform::FileSystem::Default());
// loadCache in the compact form the scan keeps.
CompactManifest loadCompactCache(const std::string& root, std::ostream& out,
                                 platform::FileSystem& fs = platform::FileSystem::Default());

// Writes a new cache from the scan's entries (an entry with Mtime 0 takes the file's current
// modification time; one that cannot be stat'ed is left out) and the server's list. Errors only
// when the atomic write fails.
Error SaveCache(const std::string& root, const std::vector<protocol::FileEntry>& entries,
                const std::vector<protocol::ServerEntry>& serverFiles,
                platform::FileSystem& fs = platform::FileSystem::Default());

// The same from a scan's entries and a server list kept in the scan's strings (its cache's), as
// the pass holds them when it finds nothing to do.
Error SaveCompactCache(const std::string& root, const ScanResult& scan,
                       const std::vector<CompactManifest::Server>& serverFiles,
                       platform::FileSystem& fs = platform::FileSystem::Default());

// The file's bytes for `cache`: two-space indentation, no trailing line break, "version" left
// out when 0, "files" null when empty, "serverFiles" left out when empty.
std::string EncodeCache(const CachedManifest& cache);

// The JSON form of `cache`, whose MarshalIndent EncodeCache writes.
void to_json(Json& j, const CachedManifest& cache);

// Reads the file's bytes, any JSON spelling the lenient decoder accepts.
Result<CachedManifest> DecodeCache(std::string_view text);

}  // namespace vq::sync
