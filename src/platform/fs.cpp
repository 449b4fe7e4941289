#include "platform/fs.h"

namespace vq::platform {

bool Exists(FileSystem& fs, const std::string& path) { return fs.Stat(path).ok(); }

bool IsDir(FileSystem& fs, const std::string& path) {
  auto info = fs.Stat(path);
  return info.ok() && info->is_dir();
}

}  // namespace vq::platform
