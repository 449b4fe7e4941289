/*
 * Reads, writes and rearranges files and folders through POSIX calls, reporting failures as Errors
 * that name the operation and the path. Callers reach one shared PosixFileSystem through
 * FileSystem::Default(); its open methods hand back file objects that own their descriptor and
 * close it when destroyed. Both listing methods walk a folder with ForEachEntry and sort
 * afterwards, since readdir promises no order. The file system object has no fields, so its calls
 * share only a per-thread random generator. A durable replacement needs a fixed order from the
 * caller: CreateTemp, Append, Sync, Close, Rename, then SyncDir on the folder.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/path.h"
#include "platform/posix/posix_error.h"
#include "platform/posix/stat_batch.h"

namespace vq::platform {

namespace {

// Writes all of `data`, retrying short writes and interrupted calls.
int WriteAll(int fd, std::string_view data) {
  // Empty data makes no system call and succeeds. On failure the errno value is returned, and part
  // of the data may already be in the file.
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // If 4 of 10 bytes were taken, the next round writes the remaining 6.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// Owns fd_ from construction on; fd_ is -1 once Close has run.
class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  // A close error is lost here, so callers that care about it call Close themselves first.
  ~PosixWritableFile() override { (void)Close(); }

  const std::string& path() const override { return path_; }

  Error Append(std::string_view data) override {
    if (int err = WriteAll(fd_, data); err != 0) return PosixError("write", path_, err);
    return Error();
  }

  // Append only hands bytes to the kernel; fsync is what asks for them to reach the storage
  // device.
  Error Sync() override {
    if (::fsync(fd_) != 0) return PosixError("sync", path_, errno);
    return Error();
  }

  Error Close() override {
    if (fd_ < 0) return Error();
    int fd = fd_;
    // Cleared before close() so that a second call, or the destructor, returns success instead of
    // closing a number the process may have reused. This holds even when close() fails.
    fd_ = -1;
    if (::close(fd) != 0) return PosixError("close", path_, errno);
    return Error();
  }

 private:
  std::string path_;
  int fd_;
};

// Keeps no read position: each ReadAt passes its own offset to pread, so reads do not disturb one
// another.
class PosixReadableFile final : public ReadableFile {
 public:
  PosixReadableFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~PosixReadableFile() override { ::close(fd_); }

  const std::string& path() const override { return path_; }

  // Fills buf as far as the file allows. A result below n means the end was reached: 8 bytes asked
  // at offset 6 of a 10-byte file give 4, and an offset past the end gives 0.
  Result<size_t> ReadAt(int64_t offset, char* buf, size_t n) override {
    size_t done = 0;
    while (done < n) {
      ssize_t got = ::pread(fd_, buf + done, n - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
      if (got < 0) {
        if (errno == EINTR) continue;
        return PosixError("read", path_, errno);
      }
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }

 private:
  std::string path_;
  int fd_;
};

// Calls `each(dir, entry)` for every entry of the open folder `dir` (at `path`) but "." and "..",
// stopping at the first error it returns.
template <class Each>
Error ForEachEntry(DIR* dir, const std::string& path, Each&& each) {
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // reset each round because `each` may have left a value in it.
    errno = 0;
    struct dirent* ent = ::readdir(dir);
    if (ent == nullptr) return errno != 0 ? PosixError("readdirent", path, errno) : Error();
    if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
    VQ_TRY(each(dir, ent));
  }
}

// A folder open for listing, closed when it goes.
class OpenDir {
 public:
  explicit OpenDir(const std::string& path) : dir_(::opendir(path.c_str())) {}
  ~OpenDir() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  // A copy would close the same DIR twice.
  OpenDir(const OpenDir&) = delete;
  OpenDir& operator=(const OpenDir&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

// Opens the folder itself and closes it on every way out, including an error from `each`.
template <class Each>
Error ForEachEntry(const std::string& path, Each&& each) {
  OpenDir dir(path);
  if (dir.get() == nullptr) return PosixError("open", path, errno);
  return ForEachEntry(dir.get(), path, each);
}

template <class Entry>
void SortByName(std::vector<Entry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
}

class PosixFileSystem final : public FileSystem {
 public:
  // Follows symlinks, so a dangling link is an error here while Lstat still describes the link
  // itself.
  Result<FileInfo> Stat(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return PosixError("stat", path, errno);
    return InfoOf(st);
  }

  Result<FileInfo> Lstat(const std::string& path) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return PosixError("lstat", path, errno);
    return InfoOf(st);
  }

  Result<std::vector<DirEntry>> ReadDir(const std::string& path) override {
    std::vector<DirEntry> entries;
    VQ_TRY(ForEachEntry(path, [&](DIR* dir, const struct dirent* ent) {
      // Sockets, devices and FIFOs keep kOther, as does an entry whose type cannot be found out.
      DirEntry entry{ent->d_name, FileType::kOther};
      // Some file systems do not fill in d_type, so the entry is looked up relative to the open
      // folder, without following a link.
      if (ent->d_type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(::dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
          entry.type = TypeOfMode(st.st_mode);
      } else if (ent->d_type == DT_REG) {
        entry.type = FileType::kRegular;
      } else if (ent->d_type == DT_DIR) {
        entry.type = FileType::kDirectory;
      } else if (ent->d_type == DT_LNK) {
        entry.type = FileType::kSymlink;
      }
      entries.push_back(std::move(entry));
      return Error();
    }));
    SortByName(entries);
    return entries;
  }

  Result<std::vector<DirEntryInfo>> ReadDirInfo(const std::string& path) override {
    OpenDir dir(path);
    if (dir.get() == nullptr) return PosixError("open", path, errno);
    std::vector<DirEntryInfo> entries;
    VQ_TRY(ForEachEntry(dir.get(), path, [&](DIR*, const struct dirent* ent) {
      entries.push_back(DirEntryInfo{ent->d_name, FileInfo{}});
      return Error();
    }));
    // All names first, then their stats in one batch, relative to the open folder.
    if (StatFailure failed = LstatEntries(::dirfd(dir.get()), entries); failed.index < entries.size()) {
      // failed.index points into the unsorted list, so the name has to be taken before SortByName
      // moves the entries.
      return PosixError("lstat", filepath::Join(path, entries[failed.index].name), failed.err);
    }
    SortByName(entries);
    return entries;
  }

  Result<std::string> ReadFile(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return PosixError("open", path, errno);
    std::string data;
    struct stat st;
    // The size is only a hint to avoid regrowth. Files under /proc report 0 yet have content, and
    // a file may grow meanwhile, so the loop reads until read() returns 0.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Saved first because close() may overwrite errno.
        int err = errno;
        ::close(fd);
        return PosixError("read", path, err);
      }
      if (n == 0) break;
      data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
  }

  Result<std::unique_ptr<ReadableFile>> OpenRead(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return PosixError("open", path, errno);
    return std::unique_ptr<ReadableFile>(new PosixReadableFile(path, fd));
  }

  Result<std::unique_ptr<ReadableFile>> OpenReadNoFollow(const std::string& path) override {
    // O_NONBLOCK so that a FIFO put in the file's place cannot hold the open up; it changes
    // nothing for the regular file that is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // O_NOFOLLOW refuses a symlink only as the last part of the path; links in parent folders are
    // still followed.
    if (fd < 0) return PosixError("open", path, errno);
    struct stat st;
    int err = 0;
    // The type is checked on the open descriptor, not on the path, so it is that of the very file
    // to be read even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
      err = errno;
    } else if (S_ISDIR(st.st_mode)) {
      err = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
      err = EINVAL;
    }
    if (err != 0) {
      ::close(fd);
      return PosixError("open", path, err);
    }
    return std::unique_ptr<ReadableFile>(new PosixReadableFile(path, fd));
  }

  // Truncates in place, so a failure midway leaves the file cut short. perm counts only when the
  // file is created, and the umask narrows it.
  Error WriteFile(const std::string& path, std::string_view data, uint32_t perm) override {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, perm);
    if (fd < 0) return PosixError("open", path, errno);
    int err = WriteAll(fd, data);
    // The first error wins: a close error is reported only if all the writes succeeded.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) return PosixError("write", path, err);
    return Error();
  }

  Error Mkdir(const std::string& path, uint32_t perm) override {
    if (::mkdir(path.c_str(), perm) != 0) return PosixError("mkdir", path, errno);
    return Error();
  }

  Error MkdirAll(const std::string& path, uint32_t perm) override {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return Error();
      return PosixError("mkdir", path, ENOTDIR);
    }
    std::string parent = filepath::Dir(path);
    // Parents come first. With only "a" present, "a/b/c" recurses to "a/b" and then "a", which
    // returns at once; "a/b" and "a/b/c" are made on the way back.
    if (parent != path && parent != "." && parent != "/") VQ_TRY(MkdirAll(parent, perm));
    // A trailing slash gets here with the folder already made: for "a/b/" the parent is "a/b", so
    // this mkdir fails and the stat below turns that into success.
    if (::mkdir(path.c_str(), perm) != 0) {
      int err = errno;
      // Another process may have made it in between.
      if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Error();
      return PosixError("mkdir", path, err);
    }
    return Error();
  }

  // Removes a file or an empty folder without asking first which it is.
  Error Remove(const std::string& path) override {
    if (::unlink(path.c_str()) == 0) return Error();
    int err = errno;
    if (::rmdir(path.c_str()) == 0) return Error();
    // ENOTDIR from rmdir only says the path is no folder, so unlink's error is the useful one.
    // Otherwise rmdir's is, such as ENOTEMPTY for a folder with content.
    if (errno != ENOTDIR) err = errno;
    return PosixError("remove", path, err);
  }

  Error RemoveAll(const std::string& path) override {
    struct stat st;
    // lstat, so a symlink to a folder is unlinked below rather than having its target emptied. A
    // missing path counts as success.
    if (::lstat(path.c_str(), &st) != 0) {
      return errno == ENOENT ? Error() : PosixError("lstat", path, errno);
    }
    if (S_ISDIR(st.st_mode)) {
      // The listing is complete and its folder closed before anything is deleted, so deep trees do
      // not hold a descriptor per level.
      VQ_ASSIGN_OR_RETURN(auto entries, ReadDir(path));
      for (const DirEntry& e : entries) VQ_TRY(RemoveAll(path + "/" + e.name));
      if (::rmdir(path.c_str()) != 0) return PosixError("remove", path, errno);
      return Error();
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return PosixError("remove", path, errno);
    return Error();
  }

  Error Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return PosixError2("rename", from, to, errno);
    return Error();
  }

  Error RenameNoReplace(const std::string& from, const std::string& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Error();
    const int err = errno;
    // Only errors that mean the flag or call is unsupported lead to the fallback; EEXIST for a
    // taken target returns here.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return PosixError2("rename", from, to, err);
    // The file system cannot refuse a target itself; link() can, since it never replaces.
    if (::link(from.c_str(), to.c_str()) != 0) return PosixError2("rename", from, to, errno);
    // Between link() and this call the file has both names. If the old one cannot be removed, the
    // new one is taken back so that the failed rename leaves the source where it was.
    if (::unlink(from.c_str()) != 0) {
      const int unlink_err = errno;
      (void)::unlink(to.c_str());
      return PosixError2("rename", from, to, unlink_err);
    }
    return Error();
  }

  Error SyncDir(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return PosixError("open", path, errno);
    // The result is kept before close() can change errno.
    int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems cannot flush a folder and say so; there is nothing more to do there.
    if (err != 0 && err != EINVAL && err != ENOTSUP) return PosixError("sync", path, err);
    return Error();
  }

  Error Chmod(const std::string& path, uint32_t perm) override {
    if (::chmod(path.c_str(), perm) != 0) return PosixError("chmod", path, errno);
    return Error();
  }

  Result<std::unique_ptr<WritableFile>> CreateTemp(const std::string& dir, std::string_view prefix,
                                                   std::string_view suffix) override {
    // One generator per thread needs no lock. It only has to make clashes rare; O_EXCL below is
    // what guarantees a new file.
    thread_local std::mt19937_64 rng(std::random_device{}());
    for (int attempt = 0; attempt < 10000; ++attempt) {
      std::string path = filepath::Join(
          dir, std::string(prefix) + std::to_string(rng() % 4294967296ULL) + std::string(suffix));
      int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) return std::unique_ptr<WritableFile>(new PosixWritableFile(path, fd));
      // A taken name is worth another draw, but errors such as a missing folder would recur, so
      // they end the loop at once.
      if (errno != EEXIST) return PosixError("open", path, errno);
    }
    return PosixError("createtemp", filepath::Join(dir, std::string(prefix) + "*" + std::string(suffix)),
                      EEXIST);
  }

  // There is no hidden attribute to set here, so the request succeeds without effect.
  Error SetHidden(const std::string&, bool) override { return Error(); }
};

}  // namespace

FileSystem& FileSystem::Default() {
  // Built on first use, and C++ makes that initialization safe when threads race for it.
  static PosixFileSystem fs;
  return fs;
}

// Mode bits are kept as given, whatever the file type.
uint32_t StoredPermissions(uint32_t perm, FileType) { return perm; }

}  // namespace vq::platform
