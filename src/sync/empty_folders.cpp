#include "sync/empty_folders.h"

#include <algorithm>
#include <optional>

#include "base/unicode.h"
#include "platform/path.h"
#include "sync/path_index.h"

namespace vq::sync {

namespace {

// The forward-slash path of `abs` relative to `rootDir` when it lies strictly inside it.
std::optional<std::string> relInside(const std::string& rootDir, const std::string& abs) {
  Result<std::string> rel = filepath::Rel(rootDir, abs);
  if (!rel.ok() || *rel == ".") return std::nullopt;
  std::string slashed = filepath::ToSlash(*rel);
  if (slashed == ".." || slashed.starts_with("../")) return std::nullopt;
  return slashed;
}

// Removes the osCruft files and emptied folders below `dir`, then `dir`, re-reading each folder
// as it goes, so that anything else found on the way is left alone and fails the removal.
bool removeCruftTree(const std::string& dir, platform::FileSystem& fs) {
  Result<std::vector<platform::DirEntry>> entries = fs.ReadDir(dir);
  if (!entries.ok()) return false;
  for (const platform::DirEntry& entry : *entries) {
    const std::string path = filepath::Join(dir, entry.name);
    if (entry.is_dir()) {
      if (!removeCruftTree(path, fs)) return false;
    } else if (entry.type == platform::FileType::kRegular && isOSCruft(entry.name)) {
      if (!fs.Remove(path).ok()) return false;
    } else {
      return false;
    }
  }
  return fs.Remove(dir).ok();
}

}  // namespace

bool isOSCruft(std::string_view name) {
  return std::find(osCruft.begin(), osCruft.end(), name) != osCruft.end();
}

bool FolderKeepSet::has(const std::string& rootDir, const std::string& abs) const {
  if (folders_.empty()) return false;
  std::optional<std::string> rel = relInside(rootDir, abs);
  return rel && folders_.contains(ToLower(*rel) + "/");
}

FolderKeepSet ServerFolderKeepSet(const std::vector<protocol::ServerEntry>& serverFiles) {
  std::unordered_set<std::string> folders;
  for (const protocol::ServerEntry& entry : serverFiles) {
    if (isFolderPath(entry.Path)) folders.insert(ToLower(entry.Path));
  }
  return FolderKeepSet(std::move(folders));
}

bool DirIsEmptyForSync(const std::string& dir, platform::FileSystem& fs) {
  Result<std::vector<platform::DirEntry>> entries = fs.ReadDir(dir);
  if (!entries.ok()) return false;
  return std::all_of(entries->begin(), entries->end(), [&](const platform::DirEntry& entry) {
    if (entry.is_dir()) return DirIsEmptyForSync(filepath::Join(dir, entry.name), fs);
    return entry.type == platform::FileType::kRegular && isOSCruft(entry.name);
  });
}

bool removeDirIfEmptyForSync(const std::string& dir, platform::FileSystem& fs) {
  Result<platform::FileInfo> info = fs.Lstat(dir);
  if (!info.ok()) return info.error().Is(ErrNotExist());
  // A file or a link where the folder was is not ours to remove.
  if (!info->is_dir()) return false;
  if (fs.Remove(dir).ok()) return true;
  return DirIsEmptyForSync(dir, fs) && removeCruftTree(dir, fs);
}

void pruneEmptyParents(const std::string& rootDir, const std::string& dir, const FolderKeepSet& keep,
                       platform::FileSystem& fs) {
  const std::string root = filepath::Clean(rootDir);
  for (std::string current = filepath::Clean(dir); current != root; current = filepath::Dir(current)) {
    if (!relInside(root, current)) return;
    if (keep.has(root, current)) return;
    if (!removeDirIfEmptyForSync(current, fs)) return;
  }
}

}  // namespace vq::sync
