#include "sync/manifest_cache.h"

#include <fmt/format.h>

#include <limits>

#include "base/json.h"
#include "base/json_decode.h"
#include "base/json_fields.h"
#include "base/unicode.h"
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
  CompactManifest cache;
  Error corrupt;
};

// An error only when the file cannot be read (or is missing).
Result<Decoded> DecodeFile(const std::string& path, platform::FileSystem& fs) {
  VQ_ASSIGN_OR_RETURN(auto file, fs.OpenRead(path));
  VQ_ASSIGN_OR_RETURN(std::optional<CompactManifest> fast, ReadCacheFast(*file));
  if (fast) return Decoded{std::move(*fast), Error()};
  // Not in the shape this program writes: the general decoder decides, within reason.
  VQ_ASSIGN_OR_RETURN(platform::FileInfo info, fs.Stat(path));
  if (info.size > kMaxDecodedBytes) {
    return Decoded{{}, Errorf("{} bytes is more than a manifest holds", info.size)};
  }
  VQ_ASSIGN_OR_RETURN(std::string text, fs.ReadFile(path));
  auto decoded = DecodeCache(text);
  if (!decoded.ok()) return Decoded{{}, decoded.error()};
  return Decoded{CompactManifest::From(*decoded), Error()};
}

}  // namespace

std::string manifestCachePath(const std::string& root) {
  return filepath::Join({root, ".vq", "manifest.json"});
}

namespace {

// A string as the JSON writer writes it: as it stands when nothing in it needs escaping (the
// common case, and a straight copy), else through the writer itself.
void AppendString(std::string& out, std::string_view s) {
  bool high = false;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '"' || c == '\\') return (void)(out += Marshal(Json(std::string(s))));
    high = high || u >= 0x80;
  }
  if (high && !ValidUTF8(s)) return (void)(out += Marshal(Json(std::string(s))));
  out += '"';
  out += s;
  out += '"';
}

void AppendKey(std::string& out, bool& first, std::string_view indent, std::string_view key) {
  out += first ? "\n" : ",\n";
  first = false;
  out += indent;
  out += '"';
  out += key;
  out += "\": ";
}

}  // namespace

// The same bytes as MarshalIndent of the JSON form, written straight from the records: a pass
// saves the cache at its end, and a document tree of a large project costs more than the write.
std::string EncodeCache(const CachedManifest& cache) {
  std::string out;
  out.reserve(64 + cache.Files.size() * 200 + cache.ServerFiles.size() * 220);
  out += '{';
  bool first = true;
  if (cache.Version != 0) {
    AppendKey(out, first, "  ", "version");
    out += std::to_string(cache.Version);
  }
  AppendKey(out, first, "  ", "files");
  if (cache.Files.empty()) {
    out += "null";
  } else {
    out += '[';
    for (size_t i = 0; i < cache.Files.size(); ++i) {
      const CachedEntry& e = cache.Files[i];
      out += i == 0 ? "\n    {" : ",\n    {";
      bool first_field = true;
      AppendKey(out, first_field, "      ", "path");
      AppendString(out, e.Path);
      AppendKey(out, first_field, "      ", "hash");
      AppendString(out, e.Hash);
      AppendKey(out, first_field, "      ", "mtime");
      out += std::to_string(e.Mtime);
      out += "\n    }";
    }
    out += "\n  ]";
  }
  if (!cache.ServerFiles.empty()) {
    AppendKey(out, first, "  ", "serverFiles");
    out += '[';
    for (size_t i = 0; i < cache.ServerFiles.size(); ++i) {
      const protocol::ServerEntry& e = cache.ServerFiles[i];
      out += i == 0 ? "\n    {" : ",\n    {";
      bool first_field = true;
      if (!e.ID.empty()) {
        AppendKey(out, first_field, "      ", "id");
        AppendString(out, e.ID);
      }
      AppendKey(out, first_field, "      ", "path");
      AppendString(out, e.Path);
      AppendKey(out, first_field, "      ", "contentHash");
      AppendString(out, e.Hash);
      if (e.Size != 0) {
        AppendKey(out, first_field, "      ", "sizeBytes");
        out += std::to_string(e.Size);
      }
      if (!e.RejectionReason.empty()) {
        AppendKey(out, first_field, "      ", "rejectionReason");
        AppendString(out, e.RejectionReason);
      }
      out += "\n    }";
    }
    out += "\n  ]";
  }
  out += "\n}";
  return out;
}

Result<CachedManifest> DecodeCache(std::string_view text) { return ParseJsonAs<CachedManifest>(text); }

CompactManifest loadCompactCache(const std::string& root, std::ostream& out, platform::FileSystem& fs) {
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
  CompactManifest cache = std::move(decoded->cache);
  if (cache.Version != cacheVersion) {
    for (CompactManifest::File& e : cache.files) {
      if (protocol::IsMarkdown(cache.strings.View(e.path))) e.mtime = staleMtime;
    }
  }
  return cache;
}

CachedManifest loadCache(const std::string& root, std::ostream& out, platform::FileSystem& fs) {
  return loadCompactCache(root, out, fs).ToManifest();
}

namespace {

// Whether the file at `path` holds exactly `text`, read a piece at a time so that a large cache
// is never held twice.
bool holdsExactly(const std::string& path, std::string_view text, platform::FileSystem& fs) {
  Result<platform::FileInfo> info = fs.Stat(path);
  if (!info.ok() || info->size != static_cast<int64_t>(text.size())) return false;
  Result<std::unique_ptr<platform::ReadableFile>> file = fs.OpenRead(path);
  if (!file.ok()) return false;
  std::string piece(64 * 1024, '\0');
  for (std::size_t at = 0; at < text.size();) {
    Result<size_t> n = (*file)->ReadAt(static_cast<int64_t>(at), piece.data(), piece.size());
    if (!n.ok() || *n == 0 || text.compare(at, *n, std::string_view(piece.data(), *n)) != 0) return false;
    at += *n;
  }
  Result<size_t> beyond = (*file)->ReadAt(static_cast<int64_t>(text.size()), piece.data(), 1);
  return beyond.ok() && *beyond == 0;
}

}  // namespace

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
  std::string text = EncodeCache(cache);
  // A pass that changed nothing leaves the same cache: reading it back is far cheaper than the
  // flushes of an atomic replace.
  if (holdsExactly(path, text, fs)) return Error();
  VQ_TRY(fs.MkdirAll(filepath::Dir(path), 0755));
  return writeFileAtomic(path, text, 0644, fs);
}

}  // namespace vq::sync
