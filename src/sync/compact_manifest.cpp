/*
 * Converts the manifest cache between its plain and packed forms and looks files up by path. From
 * packs every string into one store, keeps references to them, and then builds the path index that
 * the lookups rely on.
 */
#include "sync/compact_manifest.h"

namespace vq::sync {

// Different paths can share a hash, so the callback compares the actual text before a position is
// accepted.
uint32_t CompactManifest::FindFile(std::string_view path) const {
  return fileIndex_.Find(PositionTable::HashKey(path),
                         [&](uint32_t at) { return strings.Equals(files[at].path, path); });
}

uint32_t CompactManifest::FindFileFrom(std::string_view path, uint32_t& next) const {
  // With a path in the list twice, only the index knows which entry is the last.
  const bool unique = fileIndex_.size() == files.size();
  uint32_t at = PositionTable::kNone;
  // For a, b, a the index holds 2 paths against 3 entries, so the shortcut is skipped and "a"
  // gives 2, not 0.
  if (unique && next < files.size() && strings.Equals(files[next].path, path)) {
    at = next;
  } else {
    at = FindFile(path);
  }
  // A miss leaves `next` alone, so one unknown path doesn't disturb the rest of the walk.
  if (at != PositionTable::kNone) next = at + 1;
  return at;
}

// Builds the index anew; run it again after any change to `files`, as it stores positions.
void CompactManifest::IndexFiles() {
  fileIndex_ = PositionTable(files.size());
  for (uint32_t i = 0; i < files.size(); ++i) {
    const std::string_view path = strings.View(files[i].path);
    fileIndex_.Put(PositionTable::HashKey(path), i,
                   [&](uint32_t at) { return strings.Equals(files[at].path, path); });
  }
}

CachedManifest CompactManifest::ToManifest() const {
  CachedManifest out;
  out.Version = Version;
  out.Files.reserve(files.size());
  for (const File& f : files)
    out.Files.push_back(CachedEntry{strings.Text(f.path), strings.Text(f.hash), f.mtime});
  out.ServerFiles.reserve(serverFiles.size());
  for (const Server& s : serverFiles) out.ServerFiles.push_back(PlainServer(s));
  return out;
}

protocol::ServerEntry CompactManifest::PlainServer(const Server& s) const {
  // Size comes before the rejection here, but after it in Server.
  return protocol::ServerEntry{strings.Text(s.id), strings.Text(s.path), strings.Text(s.hash), s.size,
                               strings.Text(s.rejection)};
}

CompactManifest CompactManifest::From(const CachedManifest& cache) {
  CompactManifest out;
  out.Version = cache.Version;
  out.files.reserve(cache.Files.size());
  for (const CachedEntry& e : cache.Files) {
    out.files.push_back(File{out.strings.Add(e.Path), out.strings.AddHash(e.Hash), e.Mtime});
  }
  out.IndexFiles();
  out.serverFiles.reserve(cache.ServerFiles.size());
  for (const protocol::ServerEntry& e : cache.ServerFiles) {
    out.serverFiles.push_back(Server{out.strings.Add(e.ID), out.strings.Add(e.Path),
                                     out.strings.AddHash(e.Hash), out.strings.Add(e.RejectionReason),
                                     e.Size});
  }
  return out;
}

}  // namespace vq::sync
