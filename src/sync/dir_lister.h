// DirLister: lists, on a thread of its own, the folders a depth-first walk will enter, in the
// order it enters them and a bounded number of entries ahead, so that the system calls of
// listing and stat'ing run beside the walk's own work. The walk and the lister must agree on
// which folders are entered: both ask the same `enters` predicate.
//
// One walk uses one lister from one thread; the lister's own thread is stopped and joined when
// the lister goes away, even when the walk stops early.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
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
  struct Listing {
    std::string rel;
    Result<std::vector<platform::DirEntryInfo>> entries;
  };

  // Lists the folder and, depth first, every folder it enters; false once stopped or failed.
  bool List(const std::string& abs, const std::string& rel);
  bool Push(Listing listing);
  static size_t Size(const Listing& listing);

  platform::FileSystem& fs_;
  const std::string root_;
  const Enters enters_;

  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<Listing> ready_;
  size_t ready_entries_ = 0;
  bool stop_ = false;
  bool done_ = false;  // the lister has nothing more to give
  std::thread thread_;
};

}  // namespace vq::sync
