#include "sync/local_lock.h"

#include <charconv>
#include <optional>

#include "base/unicode.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "sync/status_file.h"

namespace vq::sync {

namespace {

// The process id a lock file holds: decimal digits, nothing else but surrounding white space.
std::optional<int> lockHolder(std::string_view text) {
  text = TrimSpace(text);
  int pid = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

std::string lockPath(const std::string& rootDir) {
  return filepath::Join(statusDir(), "sync-" + projectKey(rootDir) + ".lock");
}

Error AcquireLock(const std::string& rootDir) {
  auto& fs = platform::FileSystem::Default();
  VQ_TRY(fs.MkdirAll(statusDir(), 0700));
  const std::string path = lockPath(rootDir);
  if (auto data = fs.ReadFile(path); data.ok()) {
    if (std::optional<int> pid = lockHolder(*data); pid && platform::ProcessAlive(*pid)) {
      return Errorf("another sync process is running for this project (PID {})", *pid);
    }
  }
  VQ_TRY(fs.WriteFile(path, std::to_string(platform::ProcessId()), 0600));
  // A stale lock may have been written with a wider mode.
  return fs.Chmod(path, 0600);
}

void ReleaseLock(const std::string& rootDir) {
  (void)platform::FileSystem::Default().Remove(lockPath(rootDir));
}

}  // namespace vq::sync
