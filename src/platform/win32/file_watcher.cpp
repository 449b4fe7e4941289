// One ReadDirectoryChangesW watch over the whole tree (bWatchSubtree), read with overlapped I/O
// so that Close can end the wait. New and renamed folders are covered by the subtree watch
// itself, so the folder filter is not needed here. A buffer the system could not fill with
// everything that happened (ERROR_NOTIFY_ENUM_DIR, or an empty answer) becomes kRescan.
#include "platform/file_watcher.h"

#include <windows.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/path.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_error.h"

namespace vq::platform {

namespace {

// Last-write and size changes report edits to content; the two name filters report files and
// folders that are created, removed or renamed.
constexpr DWORD kNotify = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                          FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE |
                          FILE_NOTIFY_CHANGE_CREATION;
constexpr DWORD kBufferBytes = 64 * 1024;  // the most a network share accepts

// Watches one folder tree and reports changes from a thread of its own. WatchTree issues the first
// read and starts the thread, which waits in loop, hands finished buffers to report and issues the
// next read. Both callbacks run on that thread. Close signals stop_, joins the thread and cancels
// a read still outstanding, so no callback runs after it returns.
class DirectoryWatcher final : public FileWatcher {
 public:
  // Takes ownership of `stop`; the destructor closes it.
  DirectoryWatcher(HANDLE stop, EventFunc onEvent, ErrorFunc onError)
      : stop_(stop), onEvent_(std::move(onEvent)), onError_(std::move(onError)) {}

  ~DirectoryWatcher() override {
    // Must come first: the thread waits on these handles, and an outstanding read still uses the
    // buffer.
    Close();
    if (dir_ != INVALID_HANDLE_VALUE) CloseHandle(dir_);
    if (ready_ != nullptr) CloseHandle(ready_);
    CloseHandle(stop_);
  }

  // Call it once per watcher, since assigning to a running std::thread ends the process.
  Error WatchTree(const std::string& root, DirFilter) override {
    root_ = filepath::Clean(root);
    dir_ = CreateFileW(SysPath(root_).c_str(), FILE_LIST_DIRECTORY,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (dir_ == INVALID_HANDLE_VALUE) return WinError("open", root_, GetLastError());
    ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ready_ == nullptr) return WinError("CreateEvent", root_, GetLastError());
    buffer_.resize(kBufferBytes / sizeof(DWORD));
    // The first read is issued before the thread starts, so changes made after WatchTree returns
    // are recorded and a failure here reaches the caller directly.
    VQ_TRY(request());
    thread_ = std::thread([this] { loop(); });
    return Error();
  }

  // Must not be called from a callback: it joins the very thread that runs them. Repeated calls do
  // nothing.
  void Close() override {
    std::lock_guard<std::mutex> lock(closeMu_);
    if (closed_) return;
    closed_ = true;
    SetEvent(stop_);
    if (thread_.joinable()) thread_.join();
    if (dir_ != INVALID_HANDLE_VALUE && pending_) {
      CancelIoEx(dir_, &overlapped_);
      DWORD ignored = 0;
      // Cancelling only asks for the read to end. The system may write to buffer_ and overlapped_
      // until it has, so wait before they can be freed.
      GetOverlappedResult(dir_, &overlapped_, &ignored, TRUE);
      pending_ = false;
    }
  }

 private:
  Error request() {
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = ready_;
    // ready_ is a manual-reset event and would otherwise stay signalled from the previous read.
    ResetEvent(ready_);
    if (!ReadDirectoryChangesW(dir_, buffer_.data(), kBufferBytes, TRUE, kNotify, nullptr, &overlapped_,
                               nullptr)) {
      return WinError("ReadDirectoryChangesW", root_, GetLastError());
    }
    pending_ = true;
    return Error();
  }

  void loop() {
    // When both events are signalled the wait reports the lower index, so stopping wins over
    // delivering more changes.
    HANDLE handles[2] = {stop_, ready_};
    for (;;) {
      DWORD which = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
      if (which != WAIT_OBJECT_0 + 1) return;
      DWORD bytes = 0;
      pending_ = false;
      if (!GetOverlappedResult(dir_, &overlapped_, &bytes, FALSE)) {
        DWORD code = GetLastError();
        if (code != ERROR_NOTIFY_ENUM_DIR) {
          onError_(WinError("ReadDirectoryChangesW", root_, code));
          return;
        }
        bytes = 0;
      }
      if (bytes == 0) {
        onEvent_({WatchEvent::Kind::kRescan, ""});
      } else {
        report(bytes);
      }
      // Changes made while the callbacks ran are kept by the system for this directory handle and
      // come with the next read.
      if (Error err = request(); !err.ok()) {
        onError_(err);
        return;
      }
    }
  }

  void report(DWORD bytes) {
    const char* base = reinterpret_cast<const char*>(buffer_.data());
    for (DWORD off = 0; off < bytes;) {
      const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + off);
      // The name has no terminator and its length is in bytes: 10 bytes make 5 characters.
      std::wstring_view name(info->FileName, info->FileNameLength / sizeof(WCHAR));
      WatchEvent ev{WatchEvent::Kind::kWrite, filepath::Join(root_, Narrow(name))};
      switch (info->Action) {
        case FILE_ACTION_ADDED:
        case FILE_ACTION_RENAMED_NEW_NAME:
          ev.kind = WatchEvent::Kind::kCreate;
          break;
        case FILE_ACTION_REMOVED:
          ev.kind = WatchEvent::Kind::kRemove;
          break;
        case FILE_ACTION_RENAMED_OLD_NAME:
          ev.kind = WatchEvent::Kind::kRename;
          break;
        default:
          break;
      }
      onEvent_(ev);
      // Offsets count from the current record, and zero marks the last one.
      if (info->NextEntryOffset == 0) break;
      off += info->NextEntryOffset;
    }
  }

  HANDLE stop_;
  HANDLE dir_ = INVALID_HANDLE_VALUE;
  HANDLE ready_ = nullptr;
  OVERLAPPED overlapped_{};
  bool pending_ = false;       // a read is outstanding; touched by the watcher's thread, then by Close
  std::vector<DWORD> buffer_;  // DWORD-aligned, as the call requires
  EventFunc onEvent_;
  ErrorFunc onError_;
  std::string root_;
  std::mutex closeMu_;
  bool closed_ = false;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<FileWatcher>> FileWatcher::Create(EventFunc onEvent, ErrorFunc onError) {
  // Manual reset keeps the stop signal set once given, whenever the thread comes to wait on it.
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stop == nullptr) return WinError("CreateEvent", "", GetLastError());
  return std::unique_ptr<FileWatcher>(new DirectoryWatcher(stop, std::move(onEvent), std::move(onError)));
}

}  // namespace vq::platform
