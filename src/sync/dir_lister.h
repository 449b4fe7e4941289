// DirLister: lists, on threads of its own, the folders a depth-first walk will enter, in the
// order it enters them and a bounded number of entries ahead, so that the system calls of
// listing and stat'ing run beside the walk's own work. The walk and the lister must agree on
// which folders are entered: both ask the same `enters` predicate.
//
// One walk uses one lister from one thread; the lister's threads are stopped and joined when
// the lister goes away, even when the walk stops early.
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "platform/fs.h"

namespace vq::sync {

class DirLister {
 public:
  // Whether the walk enters the folder `entry`, whose path relative to the root is `rel`.
  using Enters = std::function<bool(const platform::DirEntryInfo& entry, std::string_view rel)>;

  // Starts listing at `root` (absolute). When no thread can be started, Next lists in place.
  DirLister(platform::FileSystem& fs, std::string root, Enters enters);
  ~DirLister();
  DirLister(const DirLister&) = delete;
  DirLister& operator=(const DirLister&) = delete;

  // The listing (ReadDirInfo) of the next folder in walk order, the root first; `rel` is the
  // relative path the walk expects it to have ("" for the root), and a mismatch is an error.
  Result<std::vector<platform::DirEntryInfo>> Next(std::string_view rel, const std::string& abs);

 private:
  // A folder the walk will enter, in walk order.
  struct Slot {
    std::string rel, abs;
    enum State { kWaiting, kListing, kDone } state = kWaiting;
    Result<std::vector<platform::DirEntryInfo>> entries = std::vector<platform::DirEntryInfo>();
  };

  // Lists folders until there are none left or the lister stops.
  void Work();
  // The first folder waiting to be listed that may be listed now, or slots_.end().
  std::list<Slot>::iterator NextToList();
  bool Waiting() const;

  platform::FileSystem& fs_;
  const std::string root_;
  const Enters enters_;

  std::mutex mu_;
  std::condition_variable changed_;
  // The folders from the next the walk takes on: a listed folder's sub-folders are put right
  // after it, so the order is the walk's, while several threads list.
  std::list<Slot> slots_;
  size_t ready_entries_ = 0;  // in listed slots
  int listing_ = 0;           // slots being listed
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vq::sync
