// FileSystem: every file and folder operation of the system goes through this interface, so the
// POSIX and Win32 twins are the only code that speaks to an operating system, and tests can put
// a fault-injecting file system in its place (see testsupport/fault_fs.h).
//
// Errors name the operation and the path ("open /p/x.md: no such file or directory") and match
// ErrNotExist, ErrExist and ErrPermission through Error::Is. Implementations are thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vq::platform {

enum class FileType { kRegular, kDirectory, kSymlink, kOther };

struct FileInfo {
  FileType type = FileType::kOther;
  int64_t size = 0;
  int64_t mtime_ns = 0;  // modification time, nanoseconds since the Unix epoch
  uint32_t mode = 0;     // permission bits; on Windows 0666 (0444 when read-only), plus 0111 for folders
  bool hidden = false;   // the Windows hidden attribute; always false on POSIX
  bool is_dir() const { return type == FileType::kDirectory; }
  bool is_regular() const { return type == FileType::kRegular; }
};

struct DirEntry {
  std::string name;
  FileType type = FileType::kOther;  // of the entry itself (a symlink is kSymlink)
  bool is_dir() const { return type == FileType::kDirectory; }
};

// An entry of a folder with what Lstat says of it.
struct DirEntryInfo {
  std::string name;
  FileInfo info;
};

// A file open for writing, created by CreateTemp. Close is idempotent; the destructor closes.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual const std::string& path() const = 0;
  virtual Error Append(std::string_view data) = 0;
  virtual Error Sync() = 0;  // flush to stable storage
  virtual Error Close() = 0;
};

// A file open for reading, made by OpenRead; reads name their offset, so one file can be read
// in pieces from anywhere without holding it whole. The destructor closes it. Not shared
// between threads.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  virtual const std::string& path() const = 0;
  // Reads up to `n` bytes at `offset` into `buf`; fewer only at the end of the file.
  virtual Result<size_t> ReadAt(int64_t offset, char* buf, size_t n) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The operating system's file system, shared by the whole process.
  static FileSystem& Default();

  virtual Result<FileInfo> Stat(const std::string& path) = 0;   // follows symlinks
  virtual Result<FileInfo> Lstat(const std::string& path) = 0;  // does not
  // Entries other than "." and "..", sorted by name (byte order).
  virtual Result<std::vector<DirEntry>> ReadDir(const std::string& path) = 0;
  // ReadDir with Lstat of each entry, for walks that need both: the twins answer from the
  // listing itself (Windows) or stat each entry relative to the open folder (POSIX), far
  // cheaper than a lookup of every full path. This default does ReadDir and Lstat.
  virtual Result<std::vector<DirEntryInfo>> ReadDirInfo(const std::string& path);
  virtual Result<std::string> ReadFile(const std::string& path) = 0;
  virtual Result<std::unique_ptr<ReadableFile>> OpenRead(const std::string& path) = 0;
  // OpenRead of a regular file that refuses, rather than follows, a symbolic link (on Windows
  // also a junction) at `path` itself, and anything else that is not a regular file: what a
  // walk listed as a file and reads later cannot have been swapped for a link to somewhere
  // else meanwhile. Links among the folders above are followed as OpenRead follows them.
  virtual Result<std::unique_ptr<ReadableFile>> OpenReadNoFollow(const std::string& path) = 0;
  // Creates or truncates `path` and writes `data` (a plain write, not atomic).
  virtual Error WriteFile(const std::string& path, std::string_view data, uint32_t perm) = 0;
  virtual Error Mkdir(const std::string& path, uint32_t perm) = 0;
  // Creates `path` and missing parents; an existing folder is success.
  virtual Error MkdirAll(const std::string& path, uint32_t perm) = 0;
  virtual Error Remove(const std::string& path) = 0;     // a file or an empty folder
  virtual Error RemoveAll(const std::string& path) = 0;  // missing is success
  // Renames, replacing an existing target file.
  virtual Error Rename(const std::string& from, const std::string& to) = 0;
  // Renames a file, failing with an error that matches ErrExist when anything is at `to`. The
  // check and the rename are one step, so a file that appears at `to` meanwhile is never
  // replaced. Where a file system cannot rename that way (Linux before 3.15, some network and
  // FUSE file systems), a hard link and an unlink of `from` do the same.
  virtual Error RenameNoReplace(const std::string& from, const std::string& to) = 0;
  // Flushes the entry list of the folder `path` to stable storage, so that a rename or a new
  // file in it survives a power cut. Where the file system keeps such changes by itself, or
  // cannot flush a folder, this does nothing and succeeds.
  virtual Error SyncDir(const std::string& path) = 0;
  virtual Error Chmod(const std::string& path, uint32_t perm) = 0;
  // Creates a new file in `dir` named prefix + random digits + suffix, mode 0600.
  virtual Result<std::unique_ptr<WritableFile>> CreateTemp(const std::string& dir, std::string_view prefix,
                                                           std::string_view suffix) = 0;
  // Sets or clears the hidden attribute (Windows); a no-op on POSIX, where dot names hide.
  virtual Error SetHidden(const std::string& path, bool hidden) = 0;
};

// The permission bits Stat reports for a file or folder made, or changed by Chmod, with `perm`:
// `perm` itself on POSIX. Windows keeps only a read-only attribute, and only for files: a file
// reports 0666 (0444 when `perm` lacks the owner's write bit), a folder 0777.
uint32_t StoredPermissions(uint32_t perm, FileType type);

// Convenience for the common question; any error (not only "not found") answers false.
bool Exists(FileSystem& fs, const std::string& path);
bool IsDir(FileSystem& fs, const std::string& path);

}  // namespace vq::platform
