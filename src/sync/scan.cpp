#include "sync/scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "base/unicode.h"
#include "platform/path.h"
#include "protocol/file_kinds.h"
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
constexpr std::array<std::string_view, 1> kSkipFiles = {".DS_Store"};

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
  out.clear();
  for (char c : path) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      out = ToLower(path);
      return;
    }
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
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

// A scanned file whose hash the cache could not give.
struct PendingHash {
  uint32_t entry;    // its position in the entries
  std::string path;  // absolute, as on disk
  int64_t size;
  int64_t mtime;
};

class Scanner {
 public:
  Scanner(const std::string& root, platform::FileSystem& fs) : root_(filepath::Clean(root)), fs_(fs) {}

  ScanResult Run(std::ostream& out) {
    // The cache is read on a second thread while this one walks: neither needs the other
    // until the walk is done. Its warnings come first, as it is read first.
    std::ostringstream cache_out;
    std::vector<std::thread> loader;
    auto load = [&] { result_.cache = loadCache(root_, cache_out, fs_); };
    if (!StartThread(loader, load)) load();
    ignore_ = LoadIgnore(root_, fs_);
    abs_ = root_;
    Result<bool> walked = false;
    {
      DirLister lister(fs_, root_,
                       [this](const DirEntryInfo& e, std::string_view rel) { return Enters(e, rel); });
      lister_ = &lister;
      walked = WalkDir();
      lister_ = nullptr;
    }
    for (std::thread& t : loader) t.join();
    out << cache_out.str() << walk_out_.str();

    HashFromCache();
    Error err = walked.ok() ? HashPending() : walked.error();
    if (!err.ok()) {
      // Keep only the entries that were complete when the scan stopped.
      size_t complete = pending_.empty() ? result_.entries.size() : pending_.front().entry;
      if (failed_at_ != kNoFailure) complete = pending_[failed_at_].entry;
      result_.entries.resize(complete);
      result_.error = err;
      return std::move(result_);
    }
    std::sort(empty_folders_.begin(), empty_folders_.end());
    for (std::string& folder : empty_folders_) {
      result_.entries.push_back(FileEntry{std::move(folder), std::string(folderContentHash), 0, 0});
    }
    return std::move(result_);
  }

 private:
  static constexpr size_t kNoFailure = std::numeric_limits<size_t>::max();

  // Takes each file's hash from the cache when the cache holds its exact path with exactly its
  // modification time; the others wait in pending_ to be hashed.
  void HashFromCache() {
    const std::vector<CachedEntry>& cached = result_.cache.Files;
    PositionTable index(cached.size());
    for (uint32_t i = 0; i < cached.size(); ++i) {
      const std::string& path = cached[i].Path;
      index.Put(PositionTable::HashKey(path), i, [&](uint32_t at) { return cached[at].Path == path; });
    }
    for (uint32_t i = 0; i < result_.entries.size(); ++i) {
      FileEntry& entry = result_.entries[i];
      const uint32_t at = index.Find(PositionTable::HashKey(entry.Path),
                                     [&](uint32_t c) { return cached[c].Path == entry.Path; });
      if (at != PositionTable::kNone && cached[at].Mtime == entry.Mtime && entry.Mtime != staleMtime) {
        entry.Hash = cached[at].Hash;
      } else {
        pending_.push_back(
            PendingHash{i, filepath::Join(root_, filepath::FromSlash(DiskPath(i))), entry.Size, entry.Mtime});
      }
    }
  }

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
      walk_out_ << fmt::format("  ⚠ Skipping {} — its name is not valid UTF-8; rename it to sync it.\n",
                               Quote(rel_));
      return false;
    }
    // A name this system lists but cannot open by its path (on Windows, one made through a
    // raw path, such as "notes." or "aux.md").
    if (std::string why = unrepresentableSegment(child.name); !why.empty()) {
      walk_out_ << fmt::format("  ⚠ Skipping {} — its name {}; rename it to sync it.\n", Quote(rel_), why);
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
      walk_out_ << fmt::format("  Skipping {} (not a regular file — kept locally, not synced)\n", rel_);
      return false;
    }
    VQ_ASSIGN_OR_RETURN(bool holds, WalkDir());
    if (!holds) empty_folders_.push_back(rel_ + "/");
    return true;
  }

  Result<bool> VisitFile(const DirEntryInfo& child) {
    if (Named(kSkipFiles, child.name)) {
      result_.excluded.push_back(rel_);
      return false;
    }
    if (rel_.starts_with('.')) return false;  // a dot-file in the root, such as .vqignore
    if (ignore_ && ignore_->IgnoredHere(rel_)) {
      result_.excluded.push_back(rel_);
      return false;
    }
    if (!protocol::IsHostable(rel_)) {
      result_.excluded.push_back(rel_);
      walk_out_ << fmt::format("  Skipping {} (unsupported file type — kept locally, not synced)\n", rel_);
      return false;
    }
    if (!child.info.is_regular()) {
      result_.excluded.push_back(rel_);
      walk_out_ << fmt::format("  Skipping {} (not a regular file — kept locally, not synced)\n", rel_);
      return false;
    }
    return ScanFile(child.info);
  }

  Result<bool> ScanFile(const FileInfo& info) {
    std::string path = protocol::canonicalizeExt(rel_);
    FoldInto(fold_, path);
    const uint32_t fold_hash = PositionTable::HashKey(fold_);
    auto same_fold = [&](uint32_t at) {
      FoldInto(other_fold_, result_.entries[at].Path);
      return other_fold_ == fold_;
    };
    if (uint32_t kept = folds_.Find(fold_hash, same_fold); kept != PositionTable::kNone) {
      walk_out_ << fmt::format(
          "  ⚠ Skipping {} — case-insensitive name collision with {}; they are the same file on the server. "
          "Rename one.\n",
          rel_, DiskPath(kept));
      return false;
    }
    const auto at = static_cast<uint32_t>(result_.entries.size());
    folds_.Put(fold_hash, at, same_fold);
    if (path != rel_) disk_paths_.emplace(at, rel_);
    result_.entries.push_back(FileEntry{std::move(path), "", info.size, info.mtime_ns});
    return true;
  }

  // The relative path of the entry at `at` as it is spelled on disk.
  std::string DiskPath(uint32_t at) const {
    auto it = disk_paths_.find(at);
    return it != disk_paths_.end() ? it->second : result_.entries[at].Path;
  }

  // Hashes the files the cache could not vouch for, in walk order, on several threads when
  // there are many. The first failure in walk order is the scan's error.
  Error HashPending() {
    unsigned threads = 1;
    if (pending_.size() >= kParallelFrom)
      threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxHashers);
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mu;
    Error first_error;
    auto work = [&] {
      ContentHasher hasher;
      while (!stop.load(std::memory_order_relaxed)) {
        const size_t i = next.fetch_add(1);
        if (i >= pending_.size()) return;
        Error err = HashOne(hasher, pending_[i]);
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
    return first_error;
  }

  Error HashOne(ContentHasher& hasher, const PendingHash& file) {
    VQ_ASSIGN_OR_RETURN(HashAndSize got, hasher.HashWithSize(file.path, file.size, fs_));
    // A write that kept the size still moves the modification time.
    VQ_ASSIGN_OR_RETURN(FileInfo after, fs_.Lstat(file.path));
    if (!after.is_regular() || after.size != file.size || after.mtime_ns != file.mtime) {
      return Errorf("{} changed while it was being read", file.path);
    }
    result_.entries[file.entry].Hash = std::move(got.hash);
    return Error();
  }

  const std::string root_;
  platform::FileSystem& fs_;
  std::optional<IgnoreRules> ignore_;
  DirLister* lister_ = nullptr;  // during the walk
  std::ostringstream walk_out_;  // the walk's lines, printed after the cache's

  std::string abs_, rel_;  // the path being visited
  std::string fold_, other_fold_;
  PositionTable folds_;                         // result_.entries by case-folded path
  std::map<uint32_t, std::string> disk_paths_;  // entries whose path is not spelled as on disk
  std::vector<std::string> empty_folders_;
  std::vector<PendingHash> pending_;
  size_t failed_at_ = kNoFailure;  // in pending_
  ScanResult result_;
};

}  // namespace

ScanResult BuildManifest(const std::string& root, std::ostream& out, platform::FileSystem& fs) {
  return Scanner(root, fs).Run(out);
}

bool isHidden(std::string_view name, const platform::FileInfo& info) {
  return name.starts_with('.') || info.hidden;
}

}  // namespace vq::sync
