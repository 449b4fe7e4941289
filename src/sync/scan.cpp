#include "sync/scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "base/unicode.h"
#include "platform/path.h"
#include "protocol/file_kinds.h"
#include "fsutil/atomic_write.h"
#include "sync/content_hash.h"
#include "sync/dir_lister.h"
#include "sync/ignore.h"
#include "sync/manifest_cache.h"
#include "sync/position_table.h"
#include "sync/safe_path.h"

namespace vq::sync {

namespace {

using platform::DirEntryInfo;
using platform::FileInfo;
using platform::FileType;
using protocol::FileEntry;

constexpr std::array<std::string_view, 1> kSkipDirs = {"node_modules"};

// Below this many files to hash, starting threads costs more than it saves.
constexpr size_t kParallelFrom = 32;
constexpr unsigned kMaxHashers = 4;

template <size_t N>
bool Named(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The case-folded form of `path`, the key under which two files are the same on the server,
// written into `out` (which the caller reuses, so ASCII paths cost no allocation).
void FoldInto(std::string& out, std::string_view path) {
  out.assign(path);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      out = ToLower(path);
      return;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// Starts `f` on a new thread added to `threads`; false when the system has no thread to give,
// and the caller does the work itself.
template <class F>
bool StartThread(std::vector<std::thread>& threads, F& f) {
  try {
    threads.emplace_back(f);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// Whether a folder was reached through a symbolic link.
enum class Link { kNo, kYes };

// Whether the extension of `path` is already as canonicalizeExt leaves it (ASCII, no capitals).
bool CanonicalExt(std::string_view path) {
  for (char c : protocol::Extension(path)) {
    if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

class Scanner {
 public:
  Scanner(const std::string& root, platform::FileSystem& fs) : root_(filepath::Clean(root)), fs_(fs) {}

  ScanResult Run(std::ostream& out) {
    out_ = &out;
    ignore_ = LoadIgnore(root_, fs_);
    abs_ = root_;
    Result<bool> walked = false;
    {
      // The lister starts on its own thread while this one reads the cache, which the walk
      // needs from its first file on.
      DirLister lister(fs_, root_,
                       [this](const DirEntryInfo& e, std::string_view rel) { return Enters(e, rel); });
      result_.cache = loadCompactCache(root_, out, fs_);
      // Mostly the files the cache knows, and a few more: room for them all at once, rather than
      // a list that doubles (and for a moment is there three times) as it grows.
      result_.entries.reserve(result_.cache.files.size() + result_.cache.files.size() / 16 + 16);
      folds_ = PositionTable(result_.cache.files.size());
      lister_ = &lister;
      walked = WalkDir();
      lister_ = nullptr;
    }
    Error err = walked.ok() ? HashPending() : walked.error();
    if (!err.ok()) {
      // Keep only the entries that were complete when the scan stopped.
      size_t complete = pending_.empty() ? result_.entries.size() : pending_.front();
      if (failed_at_ != kNoFailure) complete = pending_[failed_at_];
      result_.entries.resize(complete);
      result_.error = err;
      return std::move(result_);
    }
    std::sort(empty_folders_.begin(), empty_folders_.end());
    const PackedRef folder_hash = strings().AddHash(folderContentHash);
    for (const std::string& folder : empty_folders_) {
      result_.entries.push_back(ScanEntry{strings().Add(folder), folder_hash, 0, 0});
    }
    return std::move(result_);
  }

 private:
  static constexpr size_t kNoFailure = std::numeric_limits<size_t>::max();

  PackedStrings& strings() { return result_.cache.strings; }

  // Walks the folder at abs_ (relative path rel_, "" for the root). True when it holds a
  // sub-folder that was walked or a file that was scanned.
  Result<bool> WalkDir() {
    VQ_ASSIGN_OR_RETURN(std::vector<DirEntryInfo> children, lister_->Next(rel_, abs_));
    const size_t abs_len = abs_.size(), rel_len = rel_.size();
    bool holds = false;
    for (const DirEntryInfo& child : children) {
      abs_.resize(abs_len);
      abs_ += filepath::kSeparator;
      abs_ += child.name;
      rel_.resize(rel_len);
      if (rel_len > 0) rel_ += '/';
      rel_ += child.name;
      VQ_ASSIGN_OR_RETURN(bool counts, Visit(child));
      holds = holds || counts;
    }
    abs_.resize(abs_len);
    rel_.resize(rel_len);
    return holds;
  }

  // Whether the walk enters a folder: the same answer as VisitDir's, which says why not.
  bool Enters(const DirEntryInfo& e, std::string_view rel) const {
    return e.info.is_dir() && ValidUTF8(e.name) && unrepresentableSegment(e.name).empty() &&
           !isHidden(e.name, e.info) && !Named(kSkipDirs, e.name) &&
           !(ignore_ && ignore_->IgnoredHere(std::string(rel) + "/"));
  }

  Result<bool> Visit(const DirEntryInfo& child) {
    if (!ValidUTF8(child.name)) {
      *out_ << fmt::format("  ⚠ Skipping {} — its name is not valid UTF-8; rename it to sync it.\n",
                           Quote(rel_));
      return false;
    }
    // A name this system lists but cannot open by its path (on Windows, one made through a
    // raw path, such as "notes." or "aux.md").
    if (std::string why = unrepresentableSegment(child.name); !why.empty()) {
      *out_ << fmt::format("  ⚠ Skipping {} — its name {}; rename it to sync it.\n", Quote(rel_), why);
      return false;
    }
    if (child.info.type == FileType::kSymlink) {
      // Stat'ed only to tell how to exclude it; nothing behind a link is read.
      auto target = fs_.Stat(abs_);
      if (target.ok() && target->is_dir()) return VisitDir(child, Link::kYes);
    }
    if (child.info.is_dir()) return VisitDir(child, Link::kNo);
    return VisitFile(child);
  }

  Result<bool> VisitDir(const DirEntryInfo& child, Link link) {
    const std::string& name = child.name;
    if (isHidden(name, child.info)) return false;
    if (Named(kSkipDirs, name) || (ignore_ && ignore_->IgnoredHere(rel_ + "/"))) {
      result_.excluded.push_back(rel_ + "/");
      return false;
    }
    if (link == Link::kYes) {
      result_.excluded.push_back(rel_ + "/");
      *out_ << fmt::format("  Skipping {} (not a regular file — kept locally, not synced)\n", rel_);
      return false;
    }
    VQ_ASSIGN_OR_RETURN(bool holds, WalkDir());
    if (!holds) empty_folders_.push_back(rel_ + "/");
    return true;
  }

  Result<bool> VisitFile(const DirEntryInfo& child) {
    if (Named(skipFiles, child.name)) {
      result_.excluded.push_back(rel_);
      return false;
    }
    if (rel_.starts_with('.')) return false;  // a dot-file in the root, such as .vqignore
    // What a killed pass left of a write in progress: never synced, and not worth a line on
    // every pass.
    if (fsutil::isAtomicWriteTemporary(child.name)) return false;
    if (ignore_ && ignore_->IgnoredHere(rel_)) {
      result_.excluded.push_back(rel_);
      return false;
    }
    if (!protocol::IsHostable(rel_)) {
      result_.excluded.push_back(rel_);
      *out_ << fmt::format("  Skipping {} (unsupported file type — kept locally, not synced)\n", rel_);
      return false;
    }
    if (!child.info.is_regular()) {
      result_.excluded.push_back(rel_);
      *out_ << fmt::format("  Skipping {} (not a regular file — kept locally, not synced)\n", rel_);
      return false;
    }
    return ScanFile(child.info);
  }

  Result<bool> ScanFile(const FileInfo& info) {
    const bool canonical = CanonicalExt(rel_);
    if (!canonical) canonical_ = protocol::canonicalizeExt(rel_);
    const std::string_view path = canonical ? std::string_view(rel_) : std::string_view(canonical_);
    FoldInto(fold_, path);
    const uint32_t fold_hash = PositionTable::HashKey(fold_);
    auto same_fold = [&](uint32_t at) {
      FoldInto(other_fold_, result_.Path(at));
      return other_fold_ == fold_;
    };
    if (uint32_t kept = folds_.Find(fold_hash, same_fold); kept != PositionTable::kNone) {
      *out_ << fmt::format(
          "  ⚠ Skipping {} — case-insensitive name collision with {}; they are the same file on the server. "
          "Rename one.\n",
          rel_, DiskPath(kept));
      return false;
    }
    const auto at = static_cast<uint32_t>(result_.entries.size());
    ScanEntry entry{{}, {}, info.size, info.mtime_ns};
    // A file the cache knows shares its text; its hash is reused when the modification time
    // is exactly the cached one.
    const CompactManifest& cache = result_.cache;
    // The cache was written in walk order: the file after the last one found is nearly always
    // the next one.
    const uint32_t known = cache.FindFileFrom(path, next_cached_);
    if (known != PositionTable::kNone) {
      const CompactManifest::File& cached = cache.files[known];
      entry.path = cached.path;
      if (cached.mtime == info.mtime_ns && info.mtime_ns != staleMtime) {
        entry.hash = cached.hash;
      } else {
        pending_.push_back(at);
      }
    } else {
      entry.path = strings().Add(path);
      pending_.push_back(at);
    }
    result_.entries.push_back(entry);
    folds_.Put(fold_hash, at, same_fold);
    if (!canonical) disk_paths_.emplace(at, rel_);
    return true;
  }

  // The relative path of the entry at `at` as it is spelled on disk.
  std::string DiskPath(uint32_t at) const {
    auto it = disk_paths_.find(at);
    return it != disk_paths_.end() ? it->second : std::string(result_.Path(at));
  }

  // Hashes the files the cache could not vouch for, in walk order, on several threads when
  // there are many. The first failure in walk order is the scan's error.
  Error HashPending() {
    unsigned threads = 1;
    if (pending_.size() >= kParallelFrom)
      threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxHashers);
    std::vector<std::array<unsigned char, 32>> digests(pending_.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mu;
    Error first_error;
    auto work = [&] {
      ContentHasher hasher;
      while (!stop.load(std::memory_order_relaxed)) {
        const size_t i = next.fetch_add(1);
        if (i >= pending_.size()) return;
        Error err = HashOne(hasher, pending_[i], digests[i]);
        if (err.ok()) continue;
        std::lock_guard<std::mutex> lock(mu);
        // Files are taken in order, so every earlier file is already being hashed: the lowest
        // failure wins, as it would in a walk on one thread.
        if (failed_at_ == kNoFailure || i < failed_at_) {
          failed_at_ = i;
          first_error = err;
        }
        stop = true;
      }
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
      if (!StartThread(helpers, work)) break;
    }
    work();
    for (std::thread& t : helpers) t.join();
    const size_t hashed = std::min(failed_at_, pending_.size());
    for (size_t i = 0; i < hashed; ++i) {
      unsigned char digest[32];
      std::copy(digests[i].begin(), digests[i].end(), digest);
      result_.entries[pending_[i]].hash = strings().AddDigest(digest);
    }
    return first_error;
  }

  Error HashOne(ContentHasher& hasher, uint32_t at, std::array<unsigned char, 32>& digest) {
    const ScanEntry& entry = result_.entries[at];
    const std::string path = filepath::Join(root_, filepath::FromSlash(DiskPath(at)));
    VQ_ASSIGN_OR_RETURN(HashAndSize got, hasher.HashWithSize(path, entry.size, fs_));
    // A write that kept the size still moves the modification time.
    VQ_ASSIGN_OR_RETURN(FileInfo after, fs_.Lstat(path));
    if (!after.is_regular() || after.size != entry.size || after.mtime_ns != entry.mtime) {
      return Errorf("{} changed while it was being read", path);
    }
    unsigned char raw[32];
    if (!ParseDigest(got.hash, raw)) return Errorf("{}: the hash came out malformed", path);
    std::copy(std::begin(raw), std::end(raw), digest.begin());
    return Error();
  }

  const std::string root_;
  platform::FileSystem& fs_;
  std::ostream* out_ = nullptr;
  std::optional<IgnoreRules> ignore_;
  DirLister* lister_ = nullptr;  // during the walk

  std::string abs_, rel_;  // the path being visited
  std::string canonical_, fold_, other_fold_;
  PositionTable folds_;                         // result_.entries by case-folded path
  uint32_t next_cached_ = 0;                    // in result_.cache.files, where the walk is
  std::map<uint32_t, std::string> disk_paths_;  // entries whose path is not spelled as on disk
  std::vector<std::string> empty_folders_;
  std::vector<uint32_t> pending_;  // entries whose hash the cache could not give, in walk order
  size_t failed_at_ = kNoFailure;  // in pending_
  ScanResult result_;
};

}  // namespace

ScanResult BuildManifest(const std::string& root, std::ostream& out, platform::FileSystem& fs) {
  return Scanner(root, fs).Run(out);
}

protocol::FileEntry ScanResult::Entry(size_t i) const {
  return protocol::FileEntry{std::string(Path(i)), Hash(i), entries[i].size, entries[i].mtime};
}

std::vector<protocol::FileEntry> ScanResult::FileEntries() const {
  std::vector<protocol::FileEntry> out;
  out.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) out.push_back(Entry(i));
  return out;
}

bool isHidden(std::string_view name, const platform::FileInfo& info) {
  return name.starts_with('.') || info.hidden;
}

}  // namespace vq::sync
