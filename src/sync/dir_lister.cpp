#include "sync/dir_lister.h"

#include <system_error>

#include "platform/path.h"

namespace vq::sync {

namespace {

// Entries kept listed ahead of the walk: enough to keep it busy, and to list on while the walk
// waits for the manifest cache, few enough to cost little memory.
constexpr size_t kAheadEntries = 16384;

}  // namespace

size_t DirLister::Size(const Listing& listing) { return listing.entries.ok() ? listing.entries->size() : 0; }

DirLister::DirLister(platform::FileSystem& fs, std::string root, Enters enters)
    : fs_(fs), root_(std::move(root)), enters_(std::move(enters)) {
  try {
    thread_ = std::thread([this] {
      List(root_, "");
      std::lock_guard lock(mu_);
      done_ = true;
      changed_.notify_all();
    });
  } catch (const std::system_error&) {
    done_ = true;  // Next lists in place
  }
}

DirLister::~DirLister() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

bool DirLister::List(const std::string& abs, const std::string& rel) {
  Listing listing{rel, fs_.ReadDirInfo(abs)};
  if (!listing.entries.ok()) {
    Push(std::move(listing));
    return false;
  }
  // The folders to enter, named before the listing moves on to the walk.
  std::vector<std::string> enter;
  for (const platform::DirEntryInfo& e : *listing.entries) {
    if (!e.info.is_dir()) continue;
    std::string child_rel = rel.empty() ? e.name : rel + "/" + e.name;
    if (enters_(e, child_rel)) enter.push_back(e.name);
  }
  if (!Push(std::move(listing))) return false;
  for (const std::string& name : enter) {
    if (!List(abs + filepath::kSeparator + name, rel.empty() ? name : rel + "/" + name)) return false;
  }
  return true;
}

bool DirLister::Push(Listing listing) {
  std::unique_lock lock(mu_);
  // One listing is always let through, however big.
  changed_.wait(lock, [&] { return stop_ || ready_.empty() || ready_entries_ < kAheadEntries; });
  if (stop_) return false;
  ready_entries_ += Size(listing);
  ready_.push_back(std::move(listing));
  changed_.notify_all();
  return true;
}

Result<std::vector<platform::DirEntryInfo>> DirLister::Next(std::string_view rel, const std::string& abs) {
  std::unique_lock lock(mu_);
  if (!thread_.joinable()) return fs_.ReadDirInfo(abs);
  changed_.wait(lock, [&] { return !ready_.empty() || done_; });
  if (ready_.empty()) return Errorf("listing {}: the walk went where the lister did not", abs);
  Listing listing = std::move(ready_.front());
  ready_.pop_front();
  ready_entries_ -= Size(listing);
  changed_.notify_all();
  if (listing.rel != rel) return Errorf("listing {}: the walk went where the lister did not", abs);
  return std::move(listing.entries);
}

}  // namespace vq::sync
