// inotify watches one folder each: the tree is walked once at the start, and every folder that
// is created or moved in later is walked and watched in turn. A folder moved away loses its
// watches (and its subtree's) at once, since their paths no longer hold; if it reappears inside
// the tree, its arrival walks it afresh. An overflow of the kernel's queue becomes a kRescan
// event and a fresh walk, so folders made during the gap are watched too.
#include "platform/file_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/path.h"
#include "platform/posix/posix_error.h"

namespace vq::platform {

namespace {

constexpr uint32_t kMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

class InotifyWatcher final : public FileWatcher {
 public:
  InotifyWatcher(int fd, int wakeRead, int wakeWrite, EventFunc onEvent, ErrorFunc onError)
      : fd_(fd),
        wakeRead_(wakeRead),
        wakeWrite_(wakeWrite),
        onEvent_(std::move(onEvent)),
        onError_(std::move(onError)) {}

  ~InotifyWatcher() override {
    Close();
    ::close(fd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
  }

  Error WatchTree(const std::string& root, DirFilter filter) override {
    root_ = filepath::Clean(root);
    filter_ = std::move(filter);
    {
      std::lock_guard<std::mutex> lock(mu_);
      VQ_TRY(addTree(root_, /*checkFilter=*/false));
    }
    thread_ = std::thread([this] { loop(); });
    return Error();
  }

  void Close() override {
    std::lock_guard<std::mutex> lock(closeMu_);
    if (closed_) return;
    closed_ = true;
    char byte = 1;
    (void)!::write(wakeWrite_, &byte, 1);
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Watches `dir` and the accepted folders below it. A folder that vanished meanwhile is no
  // error; anything else stops the walk. mu_ is held.
  Error addTree(const std::string& dir, bool checkFilter) {
    if (checkFilter && filter_) {
      Result<FileInfo> info = FileSystem::Default().Lstat(dir);
      if (!info.ok()) return info.error().Is(ErrNotExist()) ? Error() : info.error();
      if (!info->is_dir() || !filter_(dir, *info)) return Error();
    }
    int wd = ::inotify_add_watch(fd_, dir.c_str(), kMask);
    if (wd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return Error();
      return PosixError("inotify_add_watch", dir, errno);
    }
    if (auto old = paths_.find(wd); old != paths_.end()) wds_.erase(old->second);
    paths_[wd] = dir;
    wds_[dir] = wd;
    Result<std::vector<DirEntryInfo>> entries = FileSystem::Default().ReadDirInfo(dir);
    if (!entries.ok()) return entries.error().Is(ErrNotExist()) ? Error() : entries.error();
    for (const DirEntryInfo& e : *entries) {
      if (!e.info.is_dir()) continue;
      const std::string child = filepath::Join(dir, e.name);
      if (filter_ && !filter_(child, e.info)) continue;
      VQ_TRY(addTree(child, /*checkFilter=*/false));
    }
    return Error();
  }

  // Drops the watches of `dir` and of every folder below it. mu_ is held.
  void removeTree(const std::string& dir) {
    auto drop = [this](std::map<std::string, int>::iterator it) {
      ::inotify_rm_watch(fd_, it->second);
      paths_.erase(it->second);
      return wds_.erase(it);
    };
    if (auto it = wds_.find(dir); it != wds_.end()) drop(it);
    const std::string prefix = dir + "/";
    for (auto it = wds_.lower_bound(prefix); it != wds_.end() && it->first.starts_with(prefix);)
      it = drop(it);
  }

  void forget(int wd) {
    auto it = paths_.find(wd);
    if (it == paths_.end()) return;
    wds_.erase(it->second);
    paths_.erase(it);
  }

  void loop() {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        onError_(PosixError("poll", root_, errno));
        return;
      }
      if (fds[1].revents != 0) return;
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        onError_(PosixError("read", root_, errno));
        return;
      }
      for (ssize_t off = 0; off < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        handle(*ev);
      }
    }
  }

  void handle(const inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) {
      onEvent_({WatchEvent::Kind::kRescan, ""});
      std::lock_guard<std::mutex> lock(mu_);
      if (Error err = addTree(root_, /*checkFilter=*/false); !err.ok()) onError_(err);
      return;
    }
    std::string path;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (ev.mask & IN_IGNORED) {
        forget(ev.wd);
        return;
      }
      auto it = paths_.find(ev.wd);
      if (it == paths_.end()) return;        // a watch dropped a moment ago
      if (ev.mask & IN_DELETE_SELF) return;  // the parent reports the removal
      path = ev.len > 0 ? filepath::Join(it->second, ev.name) : it->second;
      if (ev.mask & IN_ISDIR) {
        if (ev.mask & IN_MOVED_FROM) removeTree(path);
        if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
          if (Error err = addTree(path, /*checkFilter=*/true); !err.ok()) onError_(err);
        }
      }
    }
    WatchEvent out{WatchEvent::Kind::kWrite, std::move(path)};
    if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
      out.kind = WatchEvent::Kind::kCreate;
    } else if (ev.mask & IN_DELETE) {
      out.kind = WatchEvent::Kind::kRemove;
    } else if (ev.mask & IN_MOVED_FROM) {
      out.kind = WatchEvent::Kind::kRename;
    }
    onEvent_(out);
  }

  const int fd_, wakeRead_, wakeWrite_;
  EventFunc onEvent_;
  ErrorFunc onError_;
  std::string root_;
  DirFilter filter_;
  std::mutex mu_;  // guards the two maps, shared by WatchTree and the watcher's thread
  std::map<int, std::string> paths_;
  std::map<std::string, int> wds_;
  std::mutex closeMu_;
  bool closed_ = false;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<FileWatcher>> FileWatcher::Create(EventFunc onEvent, ErrorFunc onError) {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return Errorf("inotify_init1: {}", std::strerror(errno));
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(fd);
    return Errorf("pipe: {}", std::strerror(err));
  }
  return std::unique_ptr<FileWatcher>(
      new InotifyWatcher(fd, wake[0], wake[1], std::move(onEvent), std::move(onError)));
}

}  // namespace vq::platform
