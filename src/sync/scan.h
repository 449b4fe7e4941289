// The local scan: the project folder described as the flat list of entries that take part in
// sync (files with their content hashes, sizes and modification times, then empty folders), and
// the paths left out by rule.
//
// What takes part: regular files of a hostable kind, found by walking the tree depth first in
// byte order of names, below folders that are not hidden, not "node_modules" and not excluded
// by .vqignore. Dot-files directly in the root (.vqignore, .gitignore) are passed over.
// Unsupported files, ignored paths, ".DS_Store" and whatever is not a regular file are listed
// as excluded. Symbolic links are never followed: a link is excluded like an unsupported file
// (a link to a folder with a trailing "/", so nothing of the server's under it is pulled
// through it), so no byte outside the root is ever read. Two files whose paths differ only in
// letter case are one file on the server: the first in walk order is kept, the other reported.
// Names that are not valid UTF-8 cannot travel to the server, and names this system lists but
// cannot open by path (on Windows, "notes." or "aux.md" made through a raw path) cannot be read:
// both are reported and left out.
//
// A file keeps the cached hash when the cache holds its exact path with exactly its
// modification time; other files are hashed, by several threads when there are many.
// On Windows, hidden folders (the hidden attribute) are skipped like dot-folders.
//
// Progress and warning lines go to the `out` the caller passes; the scan itself does not
// print elsewhere. One scan runs per call; the function is thread-safe as the FileSystem is.
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/fs.h"
#include "protocol/sync_wire.h"
#include "sync/compact_manifest.h"
#include "sync/packed_strings.h"

namespace vq::sync {

// One entry of the scan; its path and hash are kept in the ScanResult's strings.
struct ScanEntry {
  PackedRef path, hash;
  int64_t size = 0;
  int64_t mtime = 0;
};

struct ScanResult {
  // Files in walk order, then folder entries ("a/b/", folderContentHash) sorted by path.
  std::vector<ScanEntry> entries;
  // Relative paths left out by rule, in walk order; a folder ends in "/".
  std::vector<std::string> excluded;
  // The manifest cache as it was read for this scan, warnings printed: the pass's one reading.
  // Its strings hold the entries' text too: a file the cache knows shares the cache's path and
  // hash, so a scan that finds nothing changed costs little beyond the cache itself.
  CompactManifest cache;
  // Set when the walk failed (an unreadable folder, a file that vanished or changed while it
  // was read); `entries` then holds the complete entries found before the failure.
  Error error;

  std::string_view Path(size_t i) const { return cache.strings.View(entries[i].path); }
  std::string Hash(size_t i) const { return cache.strings.Text(entries[i].hash); }
  protocol::FileEntry Entry(size_t i) const;
  // The entries as the wire and the cache's writer take them.
  std::vector<protocol::FileEntry> FileEntries() const;
};

// Files of these names are never scanned (and are reported as excluded).
inline constexpr std::array<std::string_view, 1> skipFiles = {".DS_Store"};

// Scans the project at the absolute path `root`, reading its manifest cache (loadCache) first,
// while a second thread starts listing folders, and reusing its hashes. The pass uses the cache
// returned here rather than reading it again.
ScanResult BuildManifest(const std::string& root, std::ostream& out,
                         platform::FileSystem& fs = platform::FileSystem::Default());

// A name that begins with "." or a file the file system marks hidden (`info` as Lstat gives it).
bool isHidden(std::string_view name, const platform::FileInfo& info);

}  // namespace vq::sync
