#include "sync/dir_lister.h"

#include <system_error>

#include "platform/path.h"

namespace vq::sync {

namespace {

// Listings kept ready ahead of the walk; enough to keep it busy, few enough to cost little.
constexpr size_t kAhead = 64;

}  // namespace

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
  changed_.wait(lock, [&] { return stop_ || ready_.size() < kAhead; });
  if (stop_) return false;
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
  changed_.notify_all();
  if (listing.rel != rel) return Errorf("listing {}: the walk went where the lister did not", abs);
  return std::move(listing.entries);
}

}  // namespace vq::sync
