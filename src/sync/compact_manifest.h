// CompactManifest: the manifest cache as a pass holds it in memory, its paths, hashes and ids
// in one PackedStrings instead of a heap string each; a project of 100,000 files would
// otherwise spend half a kilobyte a file on it. The scan reads it (hashes to reuse); the rest
// of a pass may take the plain CachedManifest from it.
//
// A plain value; not thread-safe while it is being filled, shareable once filled.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "sync/cached_manifest.h"
#include "sync/packed_strings.h"
#include "sync/position_table.h"

namespace vq::sync {

struct CompactManifest {
  struct File {
    PackedRef path, hash;
    int64_t mtime = 0;
  };
  struct Server {
    PackedRef id, path, hash, rejection;
    int64_t size = 0;
  };

  int Version = 0;
  PackedStrings strings;
  std::vector<File> files;
  std::vector<Server> serverFiles;

  // The position in `files` of the last entry with exactly `path`, or PositionTable::kNone;
  // valid once IndexFiles has run over the finished list.
  uint32_t FindFile(std::string_view path) const;
  // FindFile for lookups that go through `files` in their order (as the scan's walk does, and
  // the server list written beside them): the entry at `next` is tried first, with one
  // comparison, and `next` moves past the entry found.
  uint32_t FindFileFrom(std::string_view path, uint32_t& next) const;
  void IndexFiles();

  CachedManifest ToManifest() const;
  // A server entry of this cache's strings (or of a list kept in them) as a plain record.
  protocol::ServerEntry PlainServer(const Server& s) const;
  // The compact form of `cache`, its files indexed.
  static CompactManifest From(const CachedManifest& cache);

 private:
  PositionTable fileIndex_;
};

}  // namespace vq::sync
