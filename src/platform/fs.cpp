/*
 * Builds the portable helpers on the virtual calls of FileSystem: a folder listing joined with an
 * Lstat of each entry, and two yes/no questions put to Stat.
 */
#include "platform/fs.h"

#include "platform/path.h"

namespace vq::platform {

Result<std::vector<DirEntryInfo>> FileSystem::ReadDirInfo(const std::string& path) {
  VQ_ASSIGN_OR_RETURN(std::vector<DirEntry> entries, ReadDir(path));
  std::vector<DirEntryInfo> out;
  out.reserve(entries.size());
  for (DirEntry& e : entries) {
    // One failing Lstat, say of an entry removed since ReadDir, fails the whole listing.
    VQ_ASSIGN_OR_RETURN(FileInfo info, Lstat(filepath::Join(path, e.name)));
    out.push_back(DirEntryInfo{std::move(e.name), info});
  }
  return out;
}

bool Exists(FileSystem& fs, const std::string& path) { return fs.Stat(path).ok(); }

bool IsDir(FileSystem& fs, const std::string& path) {
  auto info = fs.Stat(path);
  return info.ok() && info->is_dir();
}

}  // namespace vq::platform
