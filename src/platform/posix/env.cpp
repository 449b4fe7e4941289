/*
 * Answers questions about the process and its user from environment variables, system calls and
 * /proc. The per-user folders go through XdgDir, which falls back on HomeDir, so a missing HOME
 * matters only when the XDG variable gives no absolute path.
 */
#include "platform/env.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/path.h"
#include "platform/posix/posix_error.h"

namespace vq::platform {

std::optional<std::string> GetEnv(const std::string& name) {
  const char* value = ::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void SetEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void UnsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

Result<std::string> Getwd() {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return PosixError("getwd", "", errno);
  return std::string(buf);
}

Error Chdir(const std::string& path) {
  if (::chdir(path.c_str()) != 0) return PosixError("chdir", path, errno);
  return Error();
}

const char* const kHomeVariable = "HOME";

Result<std::string> HomeDir() {
  auto home = GetEnv(kHomeVariable);
  // An empty HOME counts as unset, since joining onto it would give a relative folder.
  if (!home || home->empty()) return Error::New("$HOME is not defined");
  return *home;
}

namespace {

// An XDG base folder: the variable when it holds an absolute path, else ~/<fallback>.
Result<std::string> XdgDir(const char* variable, const char* fallback) {
  // "/data" is returned as it stands; "relative/data" or an empty value falls through to the home
  // folder.
  if (auto value = GetEnv(variable); value && filepath::IsAbs(*value)) return *value;
  VQ_ASSIGN_OR_RETURN(std::string home, HomeDir());
  return filepath::Join(home, fallback);
}

}  // namespace

Result<std::string> UserDataDir() { return XdgDir("XDG_DATA_HOME", ".local/share"); }

Result<std::string> UserConfigDir() { return XdgDir("XDG_CONFIG_HOME", ".config"); }

std::string TempDir() {
  auto dir = GetEnv("TMPDIR");
  return dir && !dir->empty() ? *dir : "/tmp";
}

Result<std::string> ExecutablePath() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so n alone tells where the path ends.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return PosixError("readlink", "/proc/self/exe", errno);
  return std::string(buf, static_cast<size_t>(n));
}

std::string OsArch() {
#if defined(__x86_64__)
  return "linux-amd64";
#elif defined(__aarch64__)
  return "linux-arm64";
#else
  return "linux-unknown";
#endif
}

std::string HostName() {
  char buf[256] = {};
  // The last byte of the zeroed buffer is never offered, so the name stays terminated even when
  // cut short.
  if (::gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

int ProcessId() { return static_cast<int>(::getpid()); }

bool ProcessAlive(int pid) {
  // kill takes 0 and negative numbers as groups of processes, not as one process.
  if (pid <= 0) return false;
  // Signal 0 delivers nothing and only checks; EPERM means that the process exists but may not be
  // signalled.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace vq::platform
