// FaultFs: a FileSystem for tests that passes every call to another FileSystem, records each
// call, and makes chosen operations fail with a chosen error. Files made by CreateTemp and
// OpenRead are wrapped too, so their Append, Sync, Close and ReadAt can fail. A failing Close still releases
// the underlying file, as an operating system does. Thread-safe.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace vq::testing {

enum class FsOp {
  kStat,
  kLstat,
  kReadDir,
  kReadFile,
  kOpenRead,
  kWriteFile,
  kMkdir,
  kMkdirAll,
  kRemove,
  kRemoveAll,
  kRename,
  kRenameNoReplace,
  kSyncDir,
  kChmod,
  kCreateTemp,
  kSetHidden,
  kAppend,  // the operations of a file made by CreateTemp
  kSync,
  kClose,
  kReadAt,  // of a file made by OpenRead
};

struct FsCall {
  FsOp op;
  std::string path;  // the first path argument
};

class FaultFs final : public platform::FileSystem {
 public:
  explicit FaultFs(platform::FileSystem& inner = platform::FileSystem::Default()) : inner_(inner) {}

  // Every later call of `op` (on `path` only, when one is given) fails with `err` without
  // reaching the inner file system. One fault per operation: a later FailOn replaces it.
  void FailOn(FsOp op, Error err, std::string path = "");
  void ClearFaults();
  // Every later call of `op` first runs `hook` with the call's path, as if another program
  // acted just before it; the hook should change the disk through other means than this object.
  void Before(FsOp op, std::function<void(const std::string& path)> hook);

  std::vector<FsCall> calls() const;
  int CallCount(FsOp op) const;

  Result<platform::FileInfo> Stat(const std::string& path) override;
  Result<platform::FileInfo> Lstat(const std::string& path) override;
  Result<std::vector<platform::DirEntry>> ReadDir(const std::string& path) override;
  Result<std::string> ReadFile(const std::string& path) override;
  Result<std::unique_ptr<platform::ReadableFile>> OpenRead(const std::string& path) override;
  // Counted and failed as kOpenRead.
  Result<std::unique_ptr<platform::ReadableFile>> OpenReadNoFollow(const std::string& path) override;
  Error WriteFile(const std::string& path, std::string_view data, uint32_t perm) override;
  Error Mkdir(const std::string& path, uint32_t perm) override;
  Error MkdirAll(const std::string& path, uint32_t perm) override;
  Error Remove(const std::string& path) override;
  Error RemoveAll(const std::string& path) override;
  Error Rename(const std::string& from, const std::string& to) override;
  Error RenameNoReplace(const std::string& from, const std::string& to) override;
  Error SyncDir(const std::string& path) override;
  Error Chmod(const std::string& path, uint32_t perm) override;
  Result<std::unique_ptr<platform::WritableFile>> CreateTemp(const std::string& dir, std::string_view prefix,
                                                             std::string_view suffix) override;
  Error SetHidden(const std::string& path, bool hidden) override;

  // Records the call and answers the injected error for `op`, or ok. Used by the files too.
  Error Enter(FsOp op, const std::string& path);

 private:
  platform::FileSystem& inner_;
  mutable std::mutex mu_;
  struct Fault {
    Error err;
    std::string path;  // "" for every path
  };
  std::map<FsOp, Fault> faults_;
  std::map<FsOp, std::function<void(const std::string&)>> hooks_;
  std::vector<FsCall> calls_;
};

}  // namespace vq::testing
