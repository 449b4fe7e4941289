#include "sync/dir_lister.h"

#include <algorithm>
#include <system_error>

#include "platform/path.h"

namespace vq::sync {

namespace {

// Entries kept listed ahead of the walk: enough to keep it busy, and to list on while the walk
// waits for the manifest cache, few enough to cost little memory.
constexpr size_t kAheadEntries = 16384;
// Listing is mostly waiting on the system's stat calls, which run side by side on two cores.
constexpr unsigned kMaxListers = 2;

}  // namespace

DirLister::DirLister(platform::FileSystem& fs, std::string root, Enters enters)
    : fs_(fs), root_(std::move(root)), enters_(std::move(enters)) {
  slots_.push_back(Slot{"", root_});
  const unsigned listers = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxListers);
  for (unsigned i = 0; i < listers; ++i) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // with none, Next lists in place
    }
  }
}

DirLister::~DirLister() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    changed_.notify_all();
  }
  for (std::thread& t : threads_) t.join();
}

std::list<DirLister::Slot>::iterator DirLister::NextToList() {
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (it->state != Slot::kWaiting) continue;
    // The walk waits for the first slot, so it is always listed, however far ahead the rest is.
    if (it == slots_.begin() || ready_entries_ < kAheadEntries) return it;
    return slots_.end();
  }
  return slots_.end();
}

void DirLister::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    std::list<Slot>::iterator slot;
    changed_.wait(lock, [&] {
      slot = NextToList();
      return stop_ || slot != slots_.end() || (listing_ == 0 && !Waiting());
    });
    if (stop_ || slot == slots_.end()) return;
    slot->state = Slot::kListing;
    ++listing_;
    const std::string rel = slot->rel, abs = slot->abs;
    lock.unlock();

    Result<std::vector<platform::DirEntryInfo>> entries = fs_.ReadDirInfo(abs);
    // The folders to enter, in walk order, right after this one.
    std::list<Slot> children;
    if (entries.ok()) {
      for (const platform::DirEntryInfo& e : *entries) {
        if (!e.info.is_dir()) continue;
        std::string child_rel = rel.empty() ? e.name : rel + "/" + e.name;
        if (enters_(e, child_rel))
          children.push_back(Slot{std::move(child_rel), abs + filepath::kSeparator + e.name});
      }
    }

    lock.lock();
    --listing_;
    ready_entries_ += entries.ok() ? entries->size() : 0;
    slot->entries = std::move(entries);
    slot->state = Slot::kDone;
    slots_.splice(std::next(slot), children);
    changed_.notify_all();
  }
}

bool DirLister::Waiting() const {
  return std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.state == Slot::kWaiting; });
}

Result<std::vector<platform::DirEntryInfo>> DirLister::Next(std::string_view rel, const std::string& abs) {
  if (threads_.empty()) return fs_.ReadDirInfo(abs);
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return slots_.empty() || slots_.front().state == Slot::kDone; });
  if (slots_.empty() || slots_.front().rel != rel) {
    return Errorf("listing {}: the walk went where the lister did not", abs);
  }
  Slot slot = std::move(slots_.front());
  slots_.pop_front();
  ready_entries_ -= slot.entries.ok() ? slot.entries->size() : 0;
  changed_.notify_all();
  return std::move(slot.entries);
}

}  // namespace vq::sync
