#include "sync/manifest_cache.h"

#include <fmt/format.h>

#include <limits>

#include "base/json.h"
#include "base/json_decode.h"
#include "base/json_fields.h"
#include "platform/path.h"
#include "protocol/file_kinds.h"
#include "sync/atomic_write.h"
#include "sync/manifest_reader.h"

namespace vq::sync {

VQ_JSON_FIELDS(CachedEntry, Field("path", &CachedEntry::Path), Field("hash", &CachedEntry::Hash),
               Field("mtime", &CachedEntry::Mtime))

void to_json(Json& j, const CachedManifest& cache) {
  j = Json::object();
  if (cache.Version != 0) j["version"] = cache.Version;
  j["files"] = cache.Files.empty() ? Json(nullptr) : Json(cache.Files);
  if (!cache.ServerFiles.empty()) j["serverFiles"] = cache.ServerFiles;
}

void DecodeRecord(JsonDecoder& in, const Json& j, CachedManifest& cache) {
  if (!in.BeginRecord(j, cache)) return;
  int64_t version = 0;
  in.Field(j, "version", version);
  cache.Version = cacheVersionFrom(version);
  in.Field(j, "files", cache.Files);
  in.Field(j, "serverFiles", cache.ServerFiles);
}

namespace {

// A file the fast reader gave up on is decoded whole, as a document tree several times its
// size; past this size it is no cache this program wrote.
constexpr int64_t kMaxDecodedBytes = int64_t{64} << 20;

void PrintFirstSyncAfterUnreadable(std::ostream& out, const std::string& path, const Error& err) {
  out << fmt::format("  ⚠ Could not read {} ({}).\n", path, err)
      << "    Treating this as a first sync: local deletions since the last one will not be honoured, and "
         "pushes will not be able to merge.\n";
}

// Moves the corrupt file aside, so nothing is lost and the next save starts afresh.
void SetAsideCorrupt(std::ostream& out, const std::string& path, const Error& err, platform::FileSystem& fs) {
  const std::string aside = path + ".corrupt";
  if (fs.Rename(path, aside).ok()) {
    out << fmt::format("  ⚠ {} was unreadable ({}); moved it to {}.\n", path, err, filepath::Base(aside));
  } else {
    out << fmt::format("  ⚠ {} was unreadable ({}).\n", path, err);
  }
  out << "    This sync therefore behaves like a first sync: local deletions since the last one will not be "
         "honoured, and pushes carry no merge base.\n";
}

// What the cache file holds: its manifest, or why it is corrupt.
struct Decoded {
  CachedManifest cache;
  Error corrupt;
};

// An error only when the file cannot be read (or is missing).
Result<Decoded> DecodeFile(const std::string& path, platform::FileSystem& fs) {
  VQ_ASSIGN_OR_RETURN(auto file, fs.OpenRead(path));
  VQ_ASSIGN_OR_RETURN(std::optional<CachedManifest> fast, ReadCacheFast(*file));
  if (fast) return Decoded{std::move(*fast), Error()};
  // Not in the shape this program writes: the general decoder decides, within reason.
  VQ_ASSIGN_OR_RETURN(platform::FileInfo info, fs.Stat(path));
  if (info.size > kMaxDecodedBytes) {
    return Decoded{{}, Errorf("{} bytes is more than a manifest holds", info.size)};
  }
  VQ_ASSIGN_OR_RETURN(std::string text, fs.ReadFile(path));
  auto decoded = DecodeCache(text);
  if (!decoded.ok()) return Decoded{{}, decoded.error()};
  return Decoded{std::move(decoded).value(), Error()};
}

}  // namespace

std::string manifestCachePath(const std::string& root) {
  return filepath::Join({root, ".vq", "manifest.json"});
}

std::string EncodeCache(const CachedManifest& cache) { return MarshalIndent(Json(cache)); }

Result<CachedManifest> DecodeCache(std::string_view text) { return ParseJsonAs<CachedManifest>(text); }

CachedManifest loadCache(const std::string& root, std::ostream& out, platform::FileSystem& fs) {
  const std::string path = manifestCachePath(root);
  auto decoded = DecodeFile(path, fs);
  if (!decoded.ok()) {
    if (!decoded.error().Is(ErrNotExist())) PrintFirstSyncAfterUnreadable(out, path, decoded.error());
    return {};
  }
  if (!decoded->corrupt.ok()) {
    SetAsideCorrupt(out, path, decoded->corrupt, fs);
    return {};
  }
  CachedManifest cache = std::move(decoded->cache);
  // The lists grew by doubling while they were read; they live as long as the pass.
  cache.Files.shrink_to_fit();
  cache.ServerFiles.shrink_to_fit();
  if (cache.Version != cacheVersion) {
    for (CachedEntry& e : cache.Files) {
      if (protocol::IsMarkdown(e.Path)) e.Mtime = staleMtime;
    }
  }
  return cache;
}

Error SaveCache(const std::string& root, const std::vector<protocol::FileEntry>& entries,
                const std::vector<protocol::ServerEntry>& serverFiles, platform::FileSystem& fs) {
  CachedManifest cache;
  cache.Version = cacheVersion;
  cache.Files.reserve(entries.size());
  for (const protocol::FileEntry& e : entries) {
    int64_t mtime = e.Mtime;
    if (mtime == 0) {
      auto info = fs.Stat(filepath::Join(root, filepath::FromSlash(e.Path)));
      if (!info.ok()) continue;
      mtime = info->mtime_ns;
    }
    cache.Files.push_back(CachedEntry{e.Path, e.Hash, mtime});
  }
  cache.ServerFiles = serverFiles;
  const std::string path = manifestCachePath(root);
  VQ_TRY(fs.MkdirAll(filepath::Dir(path), 0755));
  return writeFileAtomic(path, EncodeCache(cache), 0644, fs);
}

}  // namespace vq::sync
