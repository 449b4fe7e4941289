// What both sides looked like at the end of the last sync: the local files with the hashes and
// modification times they had, and the server's list with its ids. Classification and move
// detection measure each side's changes against it; the scan reuses its hashes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/sync_wire.h"

namespace vq::sync {

// A modification time that never matches, so the hash beside it is never reused.
inline constexpr int64_t staleMtime = -1;
// The format this program writes; anything else is read as the older raw-bytes format.
inline constexpr int cacheVersion = 2;

struct CachedEntry {
  std::string Path;
  std::string Hash;
  int64_t Mtime = 0;  // nanoseconds since the Unix epoch, or staleMtime
  bool operator==(const CachedEntry&) const = default;
};

struct CachedManifest {
  int Version = 0;
  std::vector<CachedEntry> Files;
  std::vector<protocol::ServerEntry> ServerFiles;
  bool operator==(const CachedManifest&) const = default;
};

}  // namespace vq::sync
