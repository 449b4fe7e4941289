// Lstat of every entry of a folder listing at once. A walk stats each entry it lists, and on a
// tree of thousands of small files those calls are most of its time, much of it the cost of
// entering and leaving the kernel once per file. Where the kernel offers io_uring, the stats
// of a folder go to it as one batch (one system call for up to a ring's worth of entries, run
// by the kernel's own workers side by side); where it does not (an old kernel, a sandbox that
// refuses io_uring), each entry is stat'ed in turn, relative to the open folder.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/fs.h"

namespace vq::platform {

FileType TypeOfMode(uint32_t mode);
// A stat record as this system's FileInfo.
FileInfo InfoOf(const struct stat& st);

// Which way LstatEntries takes.
enum class StatWay { kBatched, kOneByOne };

// The first entry, in list order, whose stat failed, and its errno; `index` equals the list's
// size when none failed.
struct StatFailure {
  size_t index = 0;
  int err = 0;
};

// Fills each entry's `info` with what lstat says of `entries[i].name` inside the open folder
// `dirfd`.
StatFailure LstatEntries(int dirfd, std::vector<DirEntryInfo>& entries);
// The same, the way given (a test's way to reach both).
StatFailure LstatEntries(int dirfd, std::vector<DirEntryInfo>& entries, StatWay way);

// Whether this process can batch (io_uring is there, allowed, and stats).
bool CanBatchStats();

}  // namespace vq::platform
