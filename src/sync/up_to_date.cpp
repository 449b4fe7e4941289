#include "sync/up_to_date.h"

#include <cstdint>

#include "sync/path_index.h"

namespace vq::sync {

namespace {

// Which lists name a cached local path, exactly as spelled.
enum Seen : uint8_t { kLocal = 1, kServer = 2, kCachedServer = 4, kAll = 7 };

}  // namespace

std::optional<size_t> surelyUpToDate(const ScanResult& scan,
                                     const std::vector<CompactManifest::Server>& server,
                                     ExcludedPaths& scope) {
  const CompactManifest& cache = scan.cache;
  const PackedStrings& strings = cache.strings;
  const size_t n = cache.files.size();
  if (scan.entries.size() != n) return std::nullopt;
  std::vector<uint8_t> seen(n, 0);
  // Each list must name every cached local path exactly once: then the paths are one set under
  // letter case too (the scan keeps one file of a case-insensitive name), and no path is new,
  // gone or moved on either side.
  auto mark = [&](PackedRef path, Seen list) -> uint32_t {
    const uint32_t at = cache.FindFile(strings.View(path));
    if (at == PositionTable::kNone || (seen[at] & list) != 0) return PositionTable::kNone;
    seen[at] |= list;
    return at;
  };

  for (const ScanEntry& e : scan.entries) {
    const uint32_t at = mark(e.path, kLocal);
    if (at == PositionTable::kNone || !strings.Same(e.hash, cache.files[at].hash)) return std::nullopt;
    // A file's time 0 is taken for one the pass wrote and has its content checked at the save.
    if (e.mtime == 0 && !isFolderPath(strings.View(e.path))) return std::nullopt;
  }

  std::vector<uint32_t> cachedServerAt(n, PositionTable::kNone);
  for (uint32_t i = 0; i < cache.serverFiles.size(); ++i) {
    const CompactManifest::Server& c = cache.serverFiles[i];
    if (scope.Hides(strings.View(c.path))) continue;
    const uint32_t at = mark(c.path, kCachedServer);
    if (at == PositionTable::kNone) return std::nullopt;
    cachedServerAt[at] = i;
  }

  size_t hidden = 0;
  for (const CompactManifest::Server& s : server) {
    const std::string_view path = strings.View(s.path);
    if (scope.Hides(path)) {
      ++hidden;
      continue;
    }
    const uint32_t at = mark(s.path, kServer);
    if (at == PositionTable::kNone || cachedServerAt[at] == PositionTable::kNone) return std::nullopt;
    const CompactManifest::Server& c = cache.serverFiles[cachedServerAt[at]];
    const PackedRef localHash = cache.files[at].hash;
    // The same id at the same path: no server rename touches it.
    if (!strings.Same(s.id, c.id)) return std::nullopt;
    if (!strings.Empty(s.rejection)) {
      // Refused content is left alone while the local copy is the refused one.
      if (!strings.Same(s.hash, localHash)) return std::nullopt;
    } else if (!strings.Same(s.hash, c.hash)) {
      return std::nullopt;
    }
    // Folder entries all carry one hash, so it does not matter which of two spellings in other
    // letter case the planning takes.
    if (isFolderPath(path) && !(strings.Same(s.hash, localHash) && strings.Same(c.hash, localHash))) {
      return std::nullopt;
    }
  }

  for (uint8_t lists : seen) {
    if (lists != kAll) return std::nullopt;
  }
  return hidden;
}

}  // namespace vq::sync
