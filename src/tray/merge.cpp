/*
 * Joins registered projects with the account's by lower-cased name, then lists the account
 * projects left over. Merging is not read-only: a leftover whose folder already exists in the
 * default project folder gets registered on the way. Both that path and setupProject check the
 * name before joining it to a directory.
 */
#include "tray/merge.h"

#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "base/unicode.h"
#include "config/config.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace vq::tray {
bool isPlainFolderName(std::string_view name) {
  // Both separators are refused on every platform, and "." needs its own test because it counts as
  // a local path; ".." is left to IsLocal.
  if (name.empty() || name == "." || name.find_first_of("/\\") != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  return filepath::IsLocal(name);
}

std::vector<MergedProject> mergeProjects(const std::vector<config::ProjectEntry>& local,
                                         const std::vector<protocol::RemoteProject>& remote) {
  std::unordered_map<std::string, const protocol::RemoteProject*> byName;
  // The map points into remote, and emplace keeps the first of two names that differ only in case.
  for (const protocol::RemoteProject& r : remote) byName.emplace(ToLower(r.Name), &r);

  std::vector<MergedProject> merged;
  std::unordered_set<std::string> localNames;
  for (const config::ProjectEntry& e : local) {
    const std::string key = ToLower(e.Name);
    localNames.insert(key);
    auto it = byName.find(key);
    merged.push_back({e.Name, StatusSynced, e.RootDir, it == byName.end() ? "" : it->second->ID});
  }
  const std::string projectsDir = config::DefaultProjectDir();
  for (const protocol::RemoteProject& r : remote) {
    if (localNames.contains(ToLower(r.Name))) continue;
    if (isPlainFolderName(r.Name)) {
      const std::string dir = filepath::Join(projectsDir, r.Name);
      Result<platform::FileInfo> info = platform::FileSystem::Default().Stat(dir);
      if (info.ok() && info->is_dir()) {
        (void)config::RegisterProject(r.Name, dir);
        merged.push_back({r.Name, StatusSynced, dir, r.ID});
        continue;
      }
    }
    // Names that can't be a folder also end here, listed without any look at the disk.
    merged.push_back({r.Name, StatusAvailable, "", r.ID});
  }
  return merged;
}

Result<std::string> setupProject(const std::string& projectName) {
  if (!isPlainFolderName(projectName)) {
    return Errorf("project name {} cannot name a folder", Quote(projectName));
  }
  const std::string dir = filepath::Join(config::DefaultProjectDir(), projectName);
  // The folder comes first, so a failure here returns before anything is registered.
  VQ_TRY(platform::FileSystem::Default().MkdirAll(dir, 0755));
  VQ_TRY(config::RegisterProject(projectName, dir));
  return dir;
}

}  // namespace vq::tray
