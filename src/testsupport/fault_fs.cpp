/*
 * Puts a checkpoint, Enter, in front of each operation on another file system. Enter logs the
 * call, runs the hook set for the operation, then looks for a fault; only when it answers ok does
 * the call go on to the inner file system. Files from CreateTemp, OpenRead and OpenReadNoFollow
 * are wrapped so that their own operations pass through the same Enter and share its log, hooks
 * and faults. One mutex guards those three.
 */
#include "testsupport/fault_fs.h"

#include <algorithm>

namespace vq::testing {

namespace {

class FaultFile final : public platform::WritableFile {
 public:
  FaultFile(FaultFs& fs, std::unique_ptr<platform::WritableFile> inner) : fs_(fs), inner_(std::move(inner)) {}

  const std::string& path() const override { return inner_->path(); }

  Error Append(std::string_view data) override {
    VQ_TRY(fs_.Enter(FsOp::kAppend, path()));
    return inner_->Append(data);
  }

  Error Sync() override {
    VQ_TRY(fs_.Enter(FsOp::kSync, path()));
    return inner_->Sync();
  }

  // Unlike Append and Sync, this does not return early on an injected error: the inner file is
  // closed first, so its handle is not left open. If both fail, the injected error is the one
  // returned.
  Error Close() override {
    Error injected = fs_.Enter(FsOp::kClose, path());
    Error err = inner_->Close();
    return injected.ok() ? err : injected;
  }

 private:
  // A plain reference: the FaultFs must outlive the files it hands out, since each operation on
  // them calls back into it.
  FaultFs& fs_;
  std::unique_ptr<platform::WritableFile> inner_;
};

class FaultReadableFile final : public platform::ReadableFile {
 public:
  FaultReadableFile(FaultFs& fs, std::unique_ptr<platform::ReadableFile> inner)
      : fs_(fs), inner_(std::move(inner)) {}

  const std::string& path() const override { return inner_->path(); }

  Result<size_t> ReadAt(int64_t offset, char* buf, size_t n) override {
    VQ_TRY(fs_.Enter(FsOp::kReadAt, path()));
    return inner_->ReadAt(offset, buf, n);
  }

 private:
  FaultFs& fs_;
  std::unique_ptr<platform::ReadableFile> inner_;
};

}  // namespace

void FaultFs::FailOn(FsOp op, Error err, std::string path) {
  std::lock_guard lock(mu_);
  faults_[op] = Fault{std::move(err), std::move(path)};
}

// Drops the hooks as well as the faults but keeps the recorded calls, so CallCount goes on
// counting from where it was.
void FaultFs::ClearFaults() {
  std::lock_guard lock(mu_);
  faults_.clear();
  hooks_.clear();
}

// Returns a copy made under the lock, so a caller can walk it while other threads add calls.
std::vector<FsCall> FaultFs::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

// Counts attempts on any path, including those that an injected fault made fail, because Enter
// records before it looks for a fault.
int FaultFs::CallCount(FsOp op) const {
  std::lock_guard lock(mu_);
  return static_cast<int>(
      std::count_if(calls_.begin(), calls_.end(), [op](const FsCall& c) { return c.op == op; }));
}

void FaultFs::Before(FsOp op, std::function<void(const std::string& path)> hook) {
  std::lock_guard lock(mu_);
  hooks_[op] = std::move(hook);
}

Error FaultFs::Enter(FsOp op, const std::string& path) {
  // The hook is copied under the lock and run without it. A hook that calls FailOn or ClearFaults
  // would otherwise deadlock on the mutex, and the copy stays valid even if the stored hook is
  // replaced meanwhile.
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(mu_);
    calls_.push_back(FsCall{op, path});
    if (auto it = hooks_.find(op); it != hooks_.end()) hook = it->second;
  }
  if (hook) hook(path);
  // Faults are looked up only after the hook has run, so a fault that the hook sets already
  // applies to this call.
  std::lock_guard lock(mu_);
  auto it = faults_.find(op);
  // Paths are compared as exact strings: a fault on "/a/b" does not match "/a/b/c" or "/a//b".
  if (it == faults_.end() || (!it->second.path.empty() && it->second.path != path)) return Error();
  return it->second.err;
}

Result<platform::FileInfo> FaultFs::Stat(const std::string& path) {
  VQ_TRY(Enter(FsOp::kStat, path));
  return inner_.Stat(path);
}

Result<platform::FileInfo> FaultFs::Lstat(const std::string& path) {
  VQ_TRY(Enter(FsOp::kLstat, path));
  return inner_.Lstat(path);
}

Result<std::vector<platform::DirEntry>> FaultFs::ReadDir(const std::string& path) {
  VQ_TRY(Enter(FsOp::kReadDir, path));
  return inner_.ReadDir(path);
}

Result<std::string> FaultFs::ReadFile(const std::string& path) {
  VQ_TRY(Enter(FsOp::kReadFile, path));
  return inner_.ReadFile(path);
}

Result<std::unique_ptr<platform::ReadableFile>> FaultFs::OpenRead(const std::string& path) {
  VQ_TRY(Enter(FsOp::kOpenRead, path));
  VQ_ASSIGN_OR_RETURN(auto file, inner_.OpenRead(path));
  return std::unique_ptr<platform::ReadableFile>(new FaultReadableFile(*this, std::move(file)));
}

Result<std::unique_ptr<platform::ReadableFile>> FaultFs::OpenReadNoFollow(const std::string& path) {
  VQ_TRY(Enter(FsOp::kOpenRead, path));
  VQ_ASSIGN_OR_RETURN(auto file, inner_.OpenReadNoFollow(path));
  return std::unique_ptr<platform::ReadableFile>(new FaultReadableFile(*this, std::move(file)));
}

Error FaultFs::WriteFile(const std::string& path, std::string_view data, uint32_t perm) {
  VQ_TRY(Enter(FsOp::kWriteFile, path));
  return inner_.WriteFile(path, data, perm);
}

Error FaultFs::Mkdir(const std::string& path, uint32_t perm) {
  VQ_TRY(Enter(FsOp::kMkdir, path));
  return inner_.Mkdir(path, perm);
}

// Counts as one kMkdirAll, however many folders the inner file system makes; its inner steps do
// not pass through Enter.
Error FaultFs::MkdirAll(const std::string& path, uint32_t perm) {
  VQ_TRY(Enter(FsOp::kMkdirAll, path));
  return inner_.MkdirAll(path, perm);
}

Error FaultFs::Remove(const std::string& path) {
  VQ_TRY(Enter(FsOp::kRemove, path));
  return inner_.Remove(path);
}

Error FaultFs::RemoveAll(const std::string& path) {
  VQ_TRY(Enter(FsOp::kRemoveAll, path));
  return inner_.RemoveAll(path);
}

// Only `from` is recorded and matched, so a fault given the target's path does not fire.
Error FaultFs::Rename(const std::string& from, const std::string& to) {
  VQ_TRY(Enter(FsOp::kRename, from));
  return inner_.Rename(from, to);
}

Error FaultFs::RenameNoReplace(const std::string& from, const std::string& to) {
  VQ_TRY(Enter(FsOp::kRenameNoReplace, from));
  return inner_.RenameNoReplace(from, to);
}

Error FaultFs::SyncDir(const std::string& path) {
  VQ_TRY(Enter(FsOp::kSyncDir, path));
  return inner_.SyncDir(path);
}

Error FaultFs::Chmod(const std::string& path, uint32_t perm) {
  VQ_TRY(Enter(FsOp::kChmod, path));
  return inner_.Chmod(path, perm);
}

Result<std::unique_ptr<platform::WritableFile>> FaultFs::CreateTemp(const std::string& dir,
                                                                    std::string_view prefix,
                                                                    std::string_view suffix) {
  // The file has no name yet, so the folder stands for it in the log and in fault matching. Later
  // Append, Sync and Close calls use the file's own path.
  VQ_TRY(Enter(FsOp::kCreateTemp, dir));
  VQ_ASSIGN_OR_RETURN(auto file, inner_.CreateTemp(dir, prefix, suffix));
  return std::unique_ptr<platform::WritableFile>(new FaultFile(*this, std::move(file)));
}

Error FaultFs::SetHidden(const std::string& path, bool hidden) {
  VQ_TRY(Enter(FsOp::kSetHidden, path));
  return inner_.SetHidden(path, hidden);
}

}  // namespace vq::testing
