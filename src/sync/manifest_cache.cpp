#include "sync/manifest_cache.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "base/json.h"
#include "base/json_decode.h"
#include "base/json_fields.h"
#include "base/unicode.h"
#include "platform/path.h"
#include "protocol/file_kinds.h"
#include "fsutil/atomic_write.h"
#include "sync/manifest_reader.h"
#include "sync/scan.h"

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
  VQ_ASSIGN_OR_RETURN(platform::FileInfo info, fs.Stat(path));
  VQ_ASSIGN_OR_RETURN(std::optional<CompactManifest> fast,
                      ReadCacheFast(*file, 64 * 1024, static_cast<size_t>(std::max<int64_t>(info.size, 0))));
  if (fast) return Decoded{std::move(*fast), Error()};
  // Not in the shape this program writes: the general decoder decides, within reason.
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

namespace {

// One local entry and one server entry as the cache's text takes them.
struct FileText {
  std::string_view path, hash;
};
struct ServerFileText {
  std::string_view id, path, hash;
  int64_t size = 0;
  std::string_view rejection;
};

// Lists of plain records (FileEntry, CachedEntry; ServerEntry) as the writer reads them.
template <class Entry>
struct PlainFiles {
  const std::vector<Entry>& list;
  size_t size() const { return list.size(); }
  FileText At(size_t i, std::string&) const { return {list[i].Path, list[i].Hash}; }
  int64_t Mtime(size_t i) const { return list[i].Mtime; }
};
struct PlainServerFiles {
  const std::vector<protocol::ServerEntry>& list;
  size_t size() const { return list.size(); }
  ServerFileText At(size_t i, std::string&) const {
    const protocol::ServerEntry& e = list[i];
    return {e.ID, e.Path, e.Hash, e.Size, e.RejectionReason};
  }
};

// A scan's entries and a server list kept in its strings, their hashes spelled out in `scratch`.
struct CompactFiles {
  const ScanResult& scan;
  size_t size() const { return scan.entries.size(); }
  FileText At(size_t i, std::string& scratch) const {
    scratch.clear();
    scan.cache.strings.AppendText(scratch, scan.entries[i].hash);
    return {scan.Path(i), scratch};
  }
  int64_t Mtime(size_t i) const { return scan.entries[i].mtime; }
};
struct CompactServerFiles {
  const PackedStrings& strings;
  const std::vector<CompactManifest::Server>& list;
  size_t size() const { return list.size(); }
  ServerFileText At(size_t i, std::string& scratch) const {
    const CompactManifest::Server& e = list[i];
    scratch.clear();
    strings.AppendText(scratch, e.hash);
    return {strings.View(e.id), strings.View(e.path), scratch, e.size, strings.View(e.rejection)};
  }
};

// The cache's text written straight from the records, the same bytes as MarshalIndent of its
// JSON form, handed to `flush` a piece at a time: a pass saves the cache at its end, and neither
// a document tree nor the whole text of a large project is worth holding to compare or write it.
class CacheTextWriter {
 public:
  static constexpr size_t kPiece = 64 * 1024;
  using Flush = std::function<void(std::string_view)>;

  explicit CacheTextWriter(Flush flush) : flush_(std::move(flush)) { out_.reserve(kPiece + 1024); }

  void Begin(int version, bool hasFiles) {
    out_ += '{';
    if (version != 0) {
      AppendKey(out_, first_, "  ", "version");
      out_ += std::to_string(version);
    }
    AppendKey(out_, first_, "  ", "files");
    out_ += hasFiles ? "[" : "null";
  }

  void File(std::string_view path, std::string_view hash, int64_t mtime) {
    out_ += files_++ == 0 ? "\n    {" : ",\n    {";
    bool first = true;
    AppendKey(out_, first, "      ", "path");
    AppendString(out_, path);
    AppendKey(out_, first, "      ", "hash");
    AppendString(out_, hash);
    AppendKey(out_, first, "      ", "mtime");
    out_ += std::to_string(mtime);
    out_ += "\n    }";
    Spill();
  }

  // After the files; `count` server entries follow.
  void ServerFiles(size_t count) {
    if (files_ > 0) out_ += "\n  ]";
    if (count == 0) return;
    AppendKey(out_, first_, "  ", "serverFiles");
    out_ += '[';
  }

  void ServerFile(const ServerFileText& e) {
    out_ += servers_++ == 0 ? "\n    {" : ",\n    {";
    bool first = true;
    if (!e.id.empty()) {
      AppendKey(out_, first, "      ", "id");
      AppendString(out_, e.id);
    }
    AppendKey(out_, first, "      ", "path");
    AppendString(out_, e.path);
    AppendKey(out_, first, "      ", "contentHash");
    AppendString(out_, e.hash);
    if (e.size != 0) {
      AppendKey(out_, first, "      ", "sizeBytes");
      out_ += std::to_string(e.size);
    }
    if (!e.rejection.empty()) {
      AppendKey(out_, first, "      ", "rejectionReason");
      AppendString(out_, e.rejection);
    }
    out_ += "\n    }";
    Spill();
  }

  void End() {
    if (servers_ > 0) out_ += "\n  ]";
    out_ += "\n}";
    flush_(out_);
    out_.clear();
  }

 private:
  void Spill() {
    if (out_.size() < kPiece) return;
    flush_(out_);
    out_.clear();
  }

  Flush flush_;
  std::string out_;
  bool first_ = true;
  size_t files_ = 0, servers_ = 0;
};

// Writes `files` (each with its modification time from `mtimeOf`, or left out when it gives
// none) and `serverFiles` as the cache's text, in pieces.
template <class Files, class MtimeOf, class ServerFiles>
void WriteCacheText(int version, const Files& files, MtimeOf mtimeOf, const ServerFiles& serverFiles,
                    const CacheTextWriter::Flush& flush) {
  CacheTextWriter w(flush);
  bool any = false;
  for (size_t i = 0; i < files.size() && !any; ++i) any = mtimeOf(i).has_value();
  w.Begin(version, any);
  std::string scratch;
  for (size_t i = 0; i < files.size(); ++i) {
    if (std::optional<int64_t> mtime = mtimeOf(i)) {
      const FileText file = files.At(i, scratch);
      w.File(file.path, file.hash, *mtime);
    }
  }
  w.ServerFiles(serverFiles.size());
  for (size_t i = 0; i < serverFiles.size(); ++i) w.ServerFile(serverFiles.At(i, scratch));
  w.End();
}

}  // namespace

std::string EncodeCache(const CachedManifest& cache) {
  std::string out;
  out.reserve(64 + cache.Files.size() * 200 + cache.ServerFiles.size() * 220);
  WriteCacheText(
      cache.Version, PlainFiles<CachedEntry>{cache.Files},
      [&](size_t i) { return std::optional<int64_t>(cache.Files[i].Mtime); }, PlainServerFiles{cache.ServerFiles},
      [&](std::string_view piece) { out += piece; });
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

// Compares text handed over a piece at a time with the file at `path`, reading the same piece of
// the file each time, so that a large cache is never held twice.
class FileComparer {
 public:
  FileComparer(const std::string& path, platform::FileSystem& fs) {
    Result<platform::FileInfo> info = fs.Stat(path);
    if (!info.ok()) return;
    Result<std::unique_ptr<platform::ReadableFile>> file = fs.OpenRead(path);
    if (!file.ok()) return;
    size_ = info->size;
    file_ = std::move(*file);
  }

  void Compare(std::string_view text) {
    if (file_ == nullptr || at_ + static_cast<int64_t>(text.size()) > size_) return Differs();
    piece_.resize(text.size());
    for (size_t done = 0; done < text.size();) {
      Result<size_t> n =
          file_->ReadAt(at_ + static_cast<int64_t>(done), piece_.data() + done, text.size() - done);
      if (!n.ok() || *n == 0) return Differs();
      done += *n;
    }
    if (piece_ != text) return Differs();
    at_ += static_cast<int64_t>(text.size());
  }

  // Whether everything compared so far matched and the file holds nothing more.
  bool Same() {
    if (file_ == nullptr || at_ != size_) return false;
    char extra = 0;
    Result<size_t> beyond = file_->ReadAt(at_, &extra, 1);
    return beyond.ok() && *beyond == 0;
  }

 private:
  void Differs() { file_.reset(); }

  std::unique_ptr<platform::ReadableFile> file_;
  int64_t size_ = 0, at_ = 0;
  std::string piece_;
};

}  // namespace

namespace {

template <class Files, class ServerFiles>
Error SaveCacheText(const std::string& root, const Files& entries, const ServerFiles& serverFiles,
                    platform::FileSystem& fs) {
  // An entry without a known time takes the one its file has now; one that cannot be stat'ed
  // is left out.
  std::vector<std::optional<int64_t>> mtimes(entries.size());
  std::string scratch;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries.Mtime(i) != 0) {
      mtimes[i] = entries.Mtime(i);
      continue;
    }
    auto info = fs.Stat(filepath::Join(root, filepath::FromSlash(entries.At(i, scratch).path)));
    if (info.ok()) mtimes[i] = info->mtime_ns;
  }
  auto mtimeOf = [&](size_t i) { return mtimes[i]; };
  const std::string path = manifestCachePath(root);
  // A pass that changed nothing leaves the same cache: reading it back is far cheaper than the
  // flushes of an atomic replace.
  bool same = false;
  {
    FileComparer comparer(path, fs);
    WriteCacheText(cacheVersion, entries, mtimeOf, serverFiles,
                   [&](std::string_view piece) { comparer.Compare(piece); });
    same = comparer.Same();
  }  // the comparer's file is closed before it is replaced, which Windows refuses while it is open
  if (same) return Error();
  std::string text;
  text.reserve(64 + entries.size() * 200 + serverFiles.size() * 220);
  WriteCacheText(cacheVersion, entries, mtimeOf, serverFiles, [&](std::string_view piece) { text += piece; });
  VQ_TRY(fs.MkdirAll(filepath::Dir(path), 0755));
  return fsutil::writeFileAtomic(path, text, 0644, fs);
}

}  // namespace

Error SaveCache(const std::string& root, const std::vector<protocol::FileEntry>& entries,
                const std::vector<protocol::ServerEntry>& serverFiles, platform::FileSystem& fs) {
  return SaveCacheText(root, PlainFiles<protocol::FileEntry>{entries}, PlainServerFiles{serverFiles}, fs);
}

Error SaveCompactCache(const std::string& root, const ScanResult& scan,
                       const std::vector<CompactManifest::Server>& serverFiles, platform::FileSystem& fs) {
  return SaveCacheText(root, CompactFiles{scan}, CompactServerFiles{scan.cache.strings, serverFiles}, fs);
}

}  // namespace vq::sync
