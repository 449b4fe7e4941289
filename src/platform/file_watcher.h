// FileWatcher: reports creations, writes, removals and renames anywhere below a folder tree, as
// they happen, to callbacks of the caller's.
//
// Folders created or moved into the tree later are followed. When the system drops events (its
// queue overflowed), one kRescan event says so: whatever changed meanwhile must be found by
// looking at the tree again. On Linux every folder has a watch of its own (inotify), so a filter
// keeps the watcher out of folders whose changes do not matter (a huge "node_modules"); on
// Windows the whole tree is watched at once (ReadDirectoryChangesW) and the filter is not
// consulted, so callers filter events by path as well.
//
// Thread-safety: the callbacks run on the watcher's own thread, one at a time, and must not call
// Close. Close (and the destructor) may be called from any other thread; once it returns no
// callback runs any more. WatchTree is called once, before events are expected.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "platform/fs.h"

namespace vq::platform {

struct WatchEvent {
  enum class Kind { kCreate, kWrite, kRemove, kRename, kRescan };
  Kind kind = Kind::kWrite;
  // The absolute path that changed (for a rename, each of the old and the new name has an
  // event: kRename for the old, kCreate for the new); empty for kRescan.
  std::string path;
};

class FileWatcher {
 public:
  using EventFunc = std::function<void(const WatchEvent&)>;
  using ErrorFunc = std::function<void(const Error&)>;
  // Whether to watch the folder at `path` (below the root) and what lies under it; `info` is
  // what Lstat says of it. Called on the watcher's thread too, for folders that appear later.
  using DirFilter = std::function<bool(const std::string& path, const FileInfo& info)>;

  // A watcher that reports to `onEvent` and `onError` (errors that do not stop it, such as a
  // folder that could not be followed).
  static Result<std::unique_ptr<FileWatcher>> Create(EventFunc onEvent, ErrorFunc onError);

  virtual ~FileWatcher() = default;

  // Starts watching `root` and the folders below it that `filter` accepts (an empty filter
  // accepts every folder). Fails when the root or a folder below it cannot be watched.
  virtual Error WatchTree(const std::string& root, DirFilter filter) = 0;

  // Stops watching and waits until no callback runs; further calls do nothing.
  virtual void Close() = 0;
};

}  // namespace vq::platform
