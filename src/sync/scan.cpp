#include "sync/scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "base/text.h"
#include "base/unicode.h"
#include "platform/path.h"
#include "protocol/file_kinds.h"
#include "sync/content_hash.h"
#include "sync/ignore.h"
#include "sync/position_table.h"

namespace vq::sync {

namespace {

using platform::DirEntry;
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

// A scanned file whose hash the cache could not give.
struct PendingHash {
  uint32_t entry;    // its position in the entries
  std::string path;  // absolute, as on disk
  int64_t size;
  int64_t mtime;
};

class Scanner {
 public:
  Scanner(const std::string& root, const CachedManifest& cache, std::ostream& out, platform::FileSystem& fs)
      : root_(filepath::Clean(root)), cache_(cache), out_(out), fs_(fs), cache_index_(cache.Files.size()) {
    for (uint32_t i = 0; i < cache.Files.size(); ++i) {
      const std::string& path = cache.Files[i].Path;
      cache_index_.Put(PositionTable::HashKey(path), i,
                       [&](uint32_t at) { return cache.Files[at].Path == path; });
    }
  }

  ScanResult Run() {
    ignore_ = LoadIgnore(root_, fs_);
    abs_ = root_;
    auto walked = WalkDir();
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

  // Walks the folder at abs_ (relative path rel_, "" for the root). True when it holds a
  // sub-folder that was walked or a file that was scanned.
  Result<bool> WalkDir() {
    VQ_ASSIGN_OR_RETURN(std::vector<DirEntry> children, fs_.ReadDir(abs_));
    const size_t abs_len = abs_.size(), rel_len = rel_.size();
    bool holds = false;
    for (const DirEntry& child : children) {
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

  Result<bool> Visit(const DirEntry& child) {
    if (!ValidUTF8(child.name)) {
      out_ << fmt::format("  ⚠ Skipping {} — its name is not valid UTF-8; rename it to sync it.\n",
                          Quote(rel_));
      return false;
    }
    FileType type = child.type;
    const bool link = type == FileType::kSymlink;
    if (link) {
      // Only to tell how to exclude it; nothing behind a link is read.
      auto target = fs_.Stat(abs_);
      type = target.ok() && target->is_dir() ? FileType::kDirectory : FileType::kSymlink;
    }
    if (type == FileType::kDirectory) return VisitDir(child.name, link);
    return VisitFile(child.name, type);
  }

  Result<bool> VisitDir(std::string_view name, bool link) {
    if (isHidden(name, abs_, fs_)) return false;
    if (Named(kSkipDirs, name) || (ignore_ && ignore_->IgnoredHere(rel_ + "/"))) {
      result_.excluded.push_back(rel_ + "/");
      return false;
    }
    if (link) {
      result_.excluded.push_back(rel_ + "/");
      out_ << fmt::format("  Skipping {} (not a regular file — kept locally, not synced)\n", rel_);
      return false;
    }
    VQ_ASSIGN_OR_RETURN(bool holds, WalkDir());
    if (!holds) empty_folders_.push_back(rel_ + "/");
    return true;
  }

  Result<bool> VisitFile(std::string_view name, FileType type) {
    if (Named(kSkipFiles, name)) {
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
      out_ << fmt::format("  Skipping {} (unsupported file type — kept locally, not synced)\n", rel_);
      return false;
    }
    if (type != FileType::kRegular) {
      result_.excluded.push_back(rel_);
      out_ << fmt::format("  Skipping {} (not a regular file — kept locally, not synced)\n", rel_);
      return false;
    }
    return ScanFile();
  }

  Result<bool> ScanFile() {
    std::string path = protocol::canonicalizeExt(rel_);
    FoldInto(fold_, path);
    const uint32_t fold_hash = PositionTable::HashKey(fold_);
    auto same_fold = [&](uint32_t at) {
      FoldInto(other_fold_, result_.entries[at].Path);
      return other_fold_ == fold_;
    };
    if (uint32_t kept = folds_.Find(fold_hash, same_fold); kept != PositionTable::kNone) {
      out_ << fmt::format(
          "  ⚠ Skipping {} — case-insensitive name collision with {}; they are the same file on the server. "
          "Rename one.\n",
          rel_, DiskPath(kept));
      return false;
    }
    VQ_ASSIGN_OR_RETURN(FileInfo info, fs_.Lstat(abs_));
    if (!info.is_regular()) return Errorf("{} changed while it was being scanned", abs_);

    const auto at = static_cast<uint32_t>(result_.entries.size());
    folds_.Put(fold_hash, at, same_fold);
    if (path != rel_) disk_paths_.emplace(at, rel_);
    FileEntry entry{std::move(path), "", info.size, info.mtime_ns};
    const uint32_t cached = cache_index_.Find(PositionTable::HashKey(entry.Path),
                                              [&](uint32_t i) { return cache_.Files[i].Path == entry.Path; });
    if (cached != PositionTable::kNone && cache_.Files[cached].Mtime == info.mtime_ns &&
        info.mtime_ns != staleMtime) {
      entry.Hash = cache_.Files[cached].Hash;
    } else {
      pending_.push_back(PendingHash{at, abs_, info.size, info.mtime_ns});
    }
    result_.entries.push_back(std::move(entry));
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
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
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
  const CachedManifest& cache_;
  std::ostream& out_;
  platform::FileSystem& fs_;
  PositionTable cache_index_;  // cache_.Files by exact path
  std::optional<IgnoreRules> ignore_;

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

ScanResult BuildManifest(const std::string& root, const CachedManifest& cache, std::ostream& out,
                         platform::FileSystem& fs) {
  return Scanner(root, cache, out, fs).Run();
}

bool isHidden(std::string_view name, const std::string& path, platform::FileSystem& fs) {
  if (name.starts_with('.')) return true;
  auto info = fs.Lstat(path);
  return info.ok() && info->hidden;
}

}  // namespace vq::sync
