#include "sync/device_identity.h"

#include <mutex>

#include "base/hex.h"
#include "base/unicode.h"
#include "platform/crypto.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "sync/status_file.h"

namespace vq::sync {

namespace {

// The trimmed text of `path`, or "" when it cannot be read.
std::string readIdentity(platform::FileSystem& fs, const std::string& path) {
  auto data = fs.ReadFile(path);
  return data.ok() ? std::string(TrimSpace(*data)) : std::string();
}

}  // namespace

std::string loadDeviceIdentity(const std::string& dir) {
  auto& fs = platform::FileSystem::Default();
  const std::string path = filepath::Join(dir, "device-id");
  if (std::string existing = readIdentity(fs, path); !existing.empty()) return existing;

  const std::string fresh = HexEncode(platform::SecureRandomBytes(3));
  // The per-user folder holds credentials too, so it stays private even when this makes it.
  if (!fs.MkdirAll(dir, 0700).ok() || !fs.WriteFile(path, fresh + "\n", 0644).ok()) return "";
  // Another process may have written its own id between the read and the write: the file wins.
  std::string written = readIdentity(fs, path);
  return written.empty() ? fresh : written;
}

std::string machineSuffix() {
  static std::once_flag once;
  static std::string suffix;
  std::call_once(once, [] {
    if (platform::HomeDir().ok()) suffix = loadDeviceIdentity(statusDir());
  });
  return suffix;
}

std::string holderLabel(std::string_view host, std::string_view identity) {
  std::string label = host.empty() ? std::string("cli") : std::string(host);
  if (!identity.empty()) label.append("-").append(identity);
  return label;
}

std::string syncHolderLabel() { return holderLabel(platform::HostName(), machineSuffix()); }

}  // namespace vq::sync
