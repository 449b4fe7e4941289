#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/env.h"
#include "platform/path.h"

namespace vq::platform {
namespace {

std::mutex instanceMu;
int instanceFd = -1;
bool instanceHeld = false;  // also true when the lock could not be made and we went on alone

// The runtime folder is per user and per logon; without one, the temporary folder with the
// user's id in the name keeps users apart.
std::string lockPath() {
  if (auto dir = GetEnv("XDG_RUNTIME_DIR"); dir && !dir->empty()) {
    return filepath::Join(*dir, "tomekeep-tray.lock");
  }
  return filepath::Join(TempDir(), "tomekeep-tray-" + std::to_string(getuid()) + ".lock");
}

}  // namespace

bool AcquireInstance() {
  std::lock_guard lock(instanceMu);
  if (instanceHeld) return false;
  int fd = open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    instanceHeld = true;
    return true;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  instanceFd = fd;
  instanceHeld = true;
  return true;
}

void ReleaseInstance() {
  std::lock_guard lock(instanceMu);
  if (instanceFd >= 0) close(instanceFd);  // closing drops the flock
  instanceFd = -1;
  instanceHeld = false;
}

bool HoldsInstance() {
  std::lock_guard lock(instanceMu);
  return instanceHeld;
}

}  // namespace vq::platform
