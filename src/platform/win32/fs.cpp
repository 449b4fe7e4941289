/*
 * Implements the FileSystem interface on Win32 calls. Paths pass through SysPath on their way to
 * the system, and failures return as errors built from the Win32 code, the operation and the
 * caller's own path. Attributes, reparse tags and FILETIMEs are turned into portable types, modes
 * and times by a few shared helpers, so opening a file and listing its folder classify it alike.
 * Open files own their handle through the Handle class. The file system object holds no data, and
 * one instance serves the process.
 */
#include "platform/fs.h"

#include <windows.h>

#include <algorithm>
#include <random>

#include "platform/path.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_error.h"
#include "platform/winpath.h"

namespace vq::platform {

namespace {

// Seconds between 1601-01-01 (FILETIME's epoch) and 1970-01-01, in 100 ns units.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;

// Combines the two halves into 100 ns ticks, moves the epoch and scales to nanoseconds. One second
// after 1970 is 10,000,000 ticks past the epoch and gives 1,000,000,000; earlier times come out
// negative.
int64_t UnixNanos(const FILETIME& ft) {
  int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return (ticks - kUnixEpochTicks) * 100;
}

// Mount points include folder junctions, which lead elsewhere just as symbolic links do.
bool IsLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

// The link test comes first because a link to a folder also carries the directory attribute.
// Reparse points with other tags, such as cloud placeholders, fall through and are classed by
// their remaining attributes.
FileType TypeOf(DWORD attributes, DWORD reparse_tag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLinkTag(reparse_tag)) return FileType::kSymlink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileType::kDirectory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileType::kOther;
  return FileType::kRegular;
}

// Permission bits as Go reports them on Windows: read-only files lose their write bits.
uint32_t ModeOf(DWORD attributes) {
  uint32_t mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  // Folders gain the execute bits: 0666 becomes 0777, and a read-only folder's 0444 becomes 0555.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) mode |= 0111;
  return mode;
}

// Sole owner of a Win32 handle, closed on destruction. Empty is INVALID_HANDLE_VALUE, which is
// what CreateFileW returns on failure, so its result can be wrapped first and tested with valid()
// afterwards.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  // Gives the handle up to the caller, who closes it.
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  // Closes early so the caller can see a failure. The member is cleared before CloseHandle, so the
  // destructor cannot close the same handle twice; an empty object reports success.
  BOOL Reset() {
    if (!valid()) return TRUE;
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return ::CloseHandle(h);
  }

 private:
  HANDLE h_;
};

// Opens `path` only to query it; folders need backup semantics to be opened at all.
HANDLE OpenForQuery(const std::string& path, DWORD extra_flags) {
  return ::CreateFileW(SysPath(path).c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | extra_flags, nullptr);
}

// `op` and `path` serve only the error text. Whether a link itself or its target is described
// depends on how the caller opened `h`.
Result<FileInfo> StatHandle(HANDLE h, const std::string& op, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION d;
  if (!::GetFileInformationByHandle(h, &d)) return WinError(op, path, ::GetLastError());
  DWORD tag = 0;
  if ((d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO ti;
    // If the tag cannot be read it stays 0, and the entry is classed by its other attributes
    // instead of failing the whole query.
    if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &ti, sizeof ti)) tag = ti.ReparseTag;
  }
  FileInfo info;
  info.type = TypeOf(d.dwFileAttributes, tag);
  info.size = (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  info.mtime_ns = UnixNanos(d.ftLastWriteTime);
  info.mode = ModeOf(d.dwFileAttributes);
  info.hidden = (d.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  return info;
}

// Writes all of `data`; WriteFile takes at most a DWORD at a time.
DWORD WriteAll(HANDLE h, std::string_view data) {
  constexpr std::size_t kChunk = 1u << 30;
  while (!data.empty()) {
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(data.size() < kChunk ? data.size() : kChunk);
    if (!::WriteFile(h, data.data(), want, &n, nullptr)) return ::GetLastError();
    // Advance by what was written, not by what was asked for.
    data.remove_prefix(n);
  }
  return ERROR_SUCCESS;
}

class Win32ReadableFile final : public ReadableFile {
 public:
  Win32ReadableFile(std::string path, HANDLE h) : path_(std::move(path)), h_(h) {}

  const std::string& path() const override { return path_; }

  // Fills `buf` from `offset`, looping until n bytes have arrived or the file ends. A count below
  // n therefore means end of file, and reading at or past the end gives 0 rather than an error.
  Result<size_t> ReadAt(int64_t offset, char* buf, size_t n) override {
    size_t done = 0;
    while (done < n) {
      // The position travels with each read instead of coming from the file pointer, so an earlier
      // read does not affect where this one starts. At 5 GiB, Offset is 0x40000000 and OffsetHigh
      // is 1.
      OVERLAPPED at = {};
      const uint64_t pos = static_cast<uint64_t>(offset) + done;
      at.Offset = static_cast<DWORD>(pos);
      at.OffsetHigh = static_cast<DWORD>(pos >> 32);
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
      if (!::ReadFile(h_.get(), buf + done, want, &got, &at)) {
        DWORD err = ::GetLastError();
        // With an explicit position, reading at the end fails with this code instead of succeeding
        // with zero bytes.
        if (err == ERROR_HANDLE_EOF) break;
        return WinError("read", path_, err);
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }

 private:
  std::string path_;
  Handle h_;
};

class WinWritableFile final : public WritableFile {
 public:
  WinWritableFile(std::string path, HANDLE h) : path_(std::move(path)), h_(h) {}
  // A close error is lost here, so callers who need to know about it must call Close themselves.
  ~WinWritableFile() override { (void)Close(); }

  const std::string& path() const override { return path_; }

  Error Append(std::string_view data) override {
    if (DWORD err = WriteAll(h_.get(), data); err != ERROR_SUCCESS) return WinError("write", path_, err);
    return Error();
  }

  // Append hands data to the system, which may hold it in its cache; this forces it out to the
  // device.
  Error Sync() override {
    if (!::FlushFileBuffers(h_.get())) return WinError("sync", path_, ::GetLastError());
    return Error();
  }

  // Calling it again is harmless, because Reset succeeds on an empty handle. Append and Sync fail
  // afterwards.
  Error Close() override {
    if (!h_.Reset()) return WinError("close", path_, ::GetLastError());
    return Error();
  }

 private:
  std::string path_;
  Handle h_;
};

class WinFileSystem final : public FileSystem {
 public:
  Result<FileInfo> Stat(const std::string& path) override {
    // Without the reparse flag the open follows links, so the answer describes the target and a
    // dangling link is an error.
    Handle h(OpenForQuery(path, 0));
    if (!h.valid()) return WinError("stat", path, ::GetLastError());
    return StatHandle(h.get(), "stat", path);
  }

  Result<FileInfo> Lstat(const std::string& path) override {
    // The flag opens the link itself, which lets StatHandle read its tag and report kSymlink.
    Handle h(OpenForQuery(path, FILE_FLAG_OPEN_REPARSE_POINT));
    if (!h.valid()) return WinError("lstat", path, ::GetLastError());
    return StatHandle(h.get(), "lstat", path);
  }

  // Keeps only name and type from ReadDirInfo, and so shares its order and errors.
  Result<std::vector<DirEntry>> ReadDir(const std::string& path) override {
    VQ_ASSIGN_OR_RETURN(std::vector<DirEntryInfo> infos, ReadDirInfo(path));
    std::vector<DirEntry> entries;
    entries.reserve(infos.size());
    for (DirEntryInfo& e : infos) entries.push_back(DirEntry{std::move(e.name), e.info.type});
    return entries;
  }

  // The listing carries each entry's attributes, size and times, so nothing is opened.
  Result<std::vector<DirEntryInfo>> ReadDirInfo(const std::string& path) override {
    WIN32_FIND_DATAW fd;
    std::wstring pattern = SysPath(winpath::Join({path, "*"}));
    // The basic level leaves out the 8.3 short names, which are not used here, and the large fetch
    // asks for more entries per trip.
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    std::vector<DirEntryInfo> entries;
    if (find == INVALID_HANDLE_VALUE) {
      DWORD err = ::GetLastError();
      // A drive's root has no "." entry, so an empty one finds nothing at all.
      if (err == ERROR_FILE_NOT_FOUND && IsDir(*this, path)) return entries;
      return WinError("open", path, err);
    }
    do {
      std::string name = Narrow(fd.cFileName);
      // In a do-while loop, continue jumps to the condition, so FindNextFileW still advances.
      if (name == "." || name == "..") continue;
      FileInfo info;
      // dwReserved0 holds the reparse tag only when the reparse attribute is set, and TypeOf
      // checks that attribute before it looks at the tag.
      info.type = TypeOf(fd.dwFileAttributes, fd.dwReserved0);
      info.size =
          info.type == FileType::kDirectory
              ? 0
              : static_cast<int64_t>((static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
      info.mtime_ns = UnixNanos(fd.ftLastWriteTime);
      info.mode = ModeOf(fd.dwFileAttributes);
      info.hidden = (fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
      entries.push_back(DirEntryInfo{std::move(name), info});
    } while (::FindNextFileW(find, &fd));
    // Taken before FindClose, which could overwrite it. ERROR_NO_MORE_FILES is the normal end;
    // another code means the listing is incomplete and is dropped.
    DWORD err = ::GetLastError();
    ::FindClose(find);
    if (err != ERROR_NO_MORE_FILES) return WinError("readdir", path, err);
    // Order is by the bytes of the UTF-8 names, so "B" sorts before "a", and it does not depend on
    // the order the volume returns.
    std::sort(entries.begin(), entries.end(),
              [](const DirEntryInfo& a, const DirEntryInfo& b) { return a.name < b.name; });
    return entries;
  }

  Result<std::string> ReadFile(const std::string& path) override {
    Handle h(::CreateFileW(SysPath(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return WinError("open", path, ::GetLastError());
    std::string data;
    LARGE_INTEGER size;
    // The size is only a hint to avoid regrowth. The loop reads until nothing is left, so a file
    // that grows meanwhile, or one without a known size, is still read to its end.
    if (::GetFileSizeEx(h.get(), &size) && size.QuadPart > 0)
      data.reserve(static_cast<std::size_t>(size.QuadPart));
    char buf[65536];
    for (;;) {
      DWORD n = 0;
      // The leading :: is needed: inside this class a plain ReadFile names the member function.
      if (!::ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) {
        DWORD err = ::GetLastError();
        // Reading a pipe whose writer has closed its end reports this code, which here means end
        // of data.
        if (err == ERROR_BROKEN_PIPE) break;
        return WinError("read", path, err);
      }
      if (n == 0) break;
      data.append(buf, n);
    }
    return data;
  }

  Result<std::unique_ptr<ReadableFile>> OpenRead(const std::string& path) override {
    // Full sharing lets others write, rename or delete the file while it is open for reading.
    HANDLE h = ::CreateFileW(SysPath(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return WinError("open", path, ::GetLastError());
    return std::unique_ptr<ReadableFile>(new Win32ReadableFile(path, h));
  }

  // Opens a file but refuses a path whose last component is a symbolic link or junction. The open
  // does not follow the reparse point, and the checks run on the resulting handle, so swapping the
  // path afterwards cannot change what was checked. Links in parent folders are still followed.
  Result<std::unique_ptr<ReadableFile>> OpenReadNoFollow(const std::string& path) override {
    const std::wstring sys = SysPath(path);
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    Handle h(::CreateFileW(sys.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) return WinError("open", path, ::GetLastError());
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!::GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
      return WinError("open", path, ::GetLastError());
    }
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return WinError("open", path, ERROR_DIRECTORY);
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      if (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT) {
        return WinError("open", path, ERROR_CANT_ACCESS_FILE);
      }
      // Another kind of reparse point (a cloud placeholder, say) is a file whose content comes
      // through its filter: open it the ordinary way, and make sure it is still the same file.
      BY_HANDLE_FILE_INFORMATION first = {}, again = {};
      if (!::GetFileInformationByHandle(h.get(), &first)) return WinError("open", path, ::GetLastError());
      Handle followed(::CreateFileW(sys.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!followed.valid()) return WinError("open", path, ::GetLastError());
      if (!::GetFileInformationByHandle(followed.get(), &again))
        return WinError("open", path, ::GetLastError());
      // The volume serial number and the 64-bit file index together identify a file. `h` stays
      // open during the comparison, so the first file's index cannot pass to a new file in
      // between.
      if (again.dwVolumeSerialNumber != first.dwVolumeSerialNumber ||
          again.nFileIndexHigh != first.nFileIndexHigh || again.nFileIndexLow != first.nFileIndexLow) {
        return WinError("open", path, ERROR_CANT_ACCESS_FILE);
      }
      // The followed handle is the one to keep, since it reads through the filter; `h` is closed
      // on return.
      return std::unique_ptr<ReadableFile>(new Win32ReadableFile(path, followed.release()));
    }
    return std::unique_ptr<ReadableFile>(new Win32ReadableFile(path, h.release()));
  }

  // Replaces the whole content, creating the file if needed. Of `perm` only the owner's write bit
  // matters: 0444 asks for a read-only file, 0644 for an ordinary one. The attribute does not
  // hinder this handle, which already has write access.
  Error WriteFile(const std::string& path, std::string_view data, uint32_t perm) override {
    DWORD attributes = (perm & 0200) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    Handle h(::CreateFileW(SysPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_ALWAYS, attributes, nullptr));
    if (!h.valid()) return WinError("open", path, ::GetLastError());
    DWORD err = WriteAll(h.get(), data);
    // Reset stands first so that the file is closed even after a failed write; a close error
    // counts only when the write itself succeeded.
    if (!h.Reset() && err == ERROR_SUCCESS) err = ::GetLastError();
    if (err != ERROR_SUCCESS) return WinError("write", path, err);
    return Error();
  }

  Error Mkdir(const std::string& path, uint32_t) override {
    if (!::CreateDirectoryW(SysPath(path).c_str(), nullptr)) return WinError("mkdir", path, ::GetLastError());
    return Error();
  }

  Error MkdirAll(const std::string& path, uint32_t perm) override {
    if (auto info = Stat(path); info.ok()) {
      if (info->is_dir()) return Error();
      return WinError("mkdir", path, ERROR_DIRECTORY);
    }
    std::string parent = winpath::Dir(path);
    // Stop at the volume's root and at the working folder.
    const std::size_t vol = winpath::VolumeNameLen(parent);
    const bool is_root =
        parent.size() == vol || (parent.size() == vol + 1 && winpath::IsSlash(parent.back()));
    if (parent != path && parent != "." && !is_root) VQ_TRY(MkdirAll(parent, perm));
    if (!::CreateDirectoryW(SysPath(path).c_str(), nullptr)) {
      // Saved before IsDir, whose own system calls would replace it.
      DWORD err = ::GetLastError();
      // Another process may have made it in between.
      if (IsDir(*this, path)) return Error();
      return WinError("mkdir", path, err);
    }
    return Error();
  }

  // Tries the path as a file, then as an empty folder, without asking first which it is. The
  // attributes are read only after both fail, to pick the error that fits: a folder with entries
  // reports that it is not empty rather than the access error from DeleteFileW.
  Error Remove(const std::string& path) override {
    std::wstring p = SysPath(path);
    if (::DeleteFileW(p.c_str())) return Error();
    DWORD err = ::GetLastError();
    if (::RemoveDirectoryW(p.c_str())) return Error();
    DWORD dir_err = ::GetLastError();
    DWORD attributes = ::GetFileAttributesW(p.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        err = dir_err;
      } else if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        // A read-only file can be removed once it is writable, as on POSIX.
        if (::SetFileAttributesW(p.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) &&
            ::DeleteFileW(p.c_str())) {
          return Error();
        }
        err = ::GetLastError();
      }
    }
    return WinError("remove", path, err);
  }

  Error RemoveAll(const std::string& path) override {
    // Lstat reports links as kSymlink, so a link inside the tree is removed itself and its
    // target's content is left alone.
    auto info = Lstat(path);
    // A missing path is already the wanted result.
    if (!info.ok()) return info.error().Is(ErrNotExist()) ? Error() : info.error();
    if (info->is_dir()) {
      VQ_ASSIGN_OR_RETURN(auto entries, ReadDir(path));
      for (const DirEntry& e : entries) VQ_TRY(RemoveAll(winpath::Join({path, e.name})));
    }
    Error err = Remove(path);
    // Something else may have removed the entry since Lstat, which is fine too.
    if (!err.ok() && !err.Is(ErrNotExist())) return err;
    return Error();
  }

  Error Rename(const std::string& from, const std::string& to) override {
    // An existing target file is replaced. MOVEFILE_COPY_ALLOWED is not given, so moving a file to
    // another volume fails instead of turning into a copy.
    if (!::MoveFileExW(SysPath(from).c_str(), SysPath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
      return WinError2("rename", from, to, ::GetLastError());
    }
    return Error();
  }

  // Without MOVEFILE_REPLACE_EXISTING the call fails with ERROR_ALREADY_EXISTS when the target
  // exists, checked and renamed in one step by the file system.
  Error RenameNoReplace(const std::string& from, const std::string& to) override {
    if (!::MoveFileExW(SysPath(from).c_str(), SysPath(to).c_str(), 0)) {
      return WinError2("rename", from, to, ::GetLastError());
    }
    return Error();
  }

  // NTFS journals its folder entries, so a completed MoveFileExW survives a power cut without
  // flushing the folder (which Windows does not offer for folders opened the ordinary way).
  Error SyncDir(const std::string&) override { return Error(); }

  Error Chmod(const std::string& path, uint32_t perm) override {
    // Windows keeps one permission bit: read-only.
    std::wstring p = SysPath(path);
    DWORD attributes = ::GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return WinError("chmod", path, ::GetLastError());
    // 0644 contains 0200 and clears the read-only attribute; 0444 does not and sets it. The other
    // attributes, such as hidden, are carried over.
    DWORD wanted = (perm & 0200) == 0 ? attributes | FILE_ATTRIBUTE_READONLY
                                      : attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    if (wanted != attributes && !::SetFileAttributesW(p.c_str(), wanted)) {
      return WinError("chmod", path, ::GetLastError());
    }
    return Error();
  }

  // Creates a new file named prefix, random number, suffix, and returns it open. Deleting or
  // renaming it is left to the caller.
  Result<std::unique_ptr<WritableFile>> CreateTemp(const std::string& dir, std::string_view prefix,
                                                   std::string_view suffix) override {
    // One generator per thread needs no lock. Names need not be unpredictable, because CREATE_NEW
    // refuses a name already taken, checking and creating in one step.
    thread_local std::mt19937_64 rng(std::random_device{}());
    for (int attempt = 0; attempt < 10000; ++attempt) {
      std::string path = winpath::Join(
          {dir, std::string(prefix) + std::to_string(rng() % 4294967296ULL) + std::string(suffix)});
      HANDLE h = ::CreateFileW(SysPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h != INVALID_HANDLE_VALUE) return std::unique_ptr<WritableFile>(new WinWritableFile(path, h));
      DWORD err = ::GetLastError();
      // Only a name collision is worth another try; a missing folder or denied access would fail
      // each time.
      if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) return WinError("open", path, err);
    }
    // The error shows the pattern, such as "tmp*.txt", since no single name is to blame.
    return WinError("createtemp", winpath::Join({dir, std::string(prefix) + "*" + std::string(suffix)}),
                    ERROR_FILE_EXISTS);
  }

  Error SetHidden(const std::string& path, bool hidden) override {
    std::wstring p = SysPath(path);
    DWORD attributes = ::GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return WinError("sethidden", path, ::GetLastError());
    DWORD wanted = hidden ? attributes | FILE_ATTRIBUTE_HIDDEN : attributes & ~DWORD{FILE_ATTRIBUTE_HIDDEN};
    // Skips the write when the attribute already has the wanted state.
    if (wanted != attributes && !::SetFileAttributesW(p.c_str(), wanted)) {
      return WinError("sethidden", path, ::GetLastError());
    }
    return Error();
  }
};

}  // namespace

FileSystem& FileSystem::Default() {
  // Created on first use, with thread-safe initialisation, and valid until the process ends.
  static WinFileSystem fs;
  return fs;
}

// Predicts the mode Stat will report after a file is given `perm`, so callers can compare without
// false differences: 0600 is stored as 0666 and 0400 as 0444.
uint32_t StoredPermissions(uint32_t perm, FileType type) {
  if (type == FileType::kDirectory) return 0777;  // Mkdir keeps no attribute
  return ModeOf((perm & 0200) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

}  // namespace vq::platform
