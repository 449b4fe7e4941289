// When sync may remove a local folder: after the files in it were moved or trashed, a folder
// that holds nothing but what the operating system drops into folders (and folders of the same
// kind) is gone too, unless the server lists it as a folder of its own. Thread-safe as the
// FileSystem is.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/fs.h"
#include "protocol/sync_wire.h"

namespace vq::sync {

// Files the operating system drops into folders; they never keep a folder alive.
inline constexpr std::array<std::string_view, 6> osCruft = {".DS_Store", "._.DS_Store", ".localized",
                                                            "Thumbs.db", "ehthumbs.db", "desktop.ini"};
bool isOSCruft(std::string_view name);

// The folders (lower-cased, with a trailing "/") that local housekeeping never removes.
class FolderKeepSet {
 public:
  FolderKeepSet() = default;
  explicit FolderKeepSet(std::unordered_set<std::string> folders) : folders_(std::move(folders)) {}

  // Whether `abs` lies strictly inside `rootDir` and its relative path is in the set.
  bool has(const std::string& rootDir, const std::string& abs) const;

 private:
  std::unordered_set<std::string> folders_;
};

// The folder entries of a server list.
FolderKeepSet ServerFolderKeepSet(const std::vector<protocol::ServerEntry>& serverFiles);

// True when `dir` can be read and holds only osCruft files and folders that are themselves
// empty for sync. A folder that cannot be read, or holds a link, is not empty.
bool DirIsEmptyForSync(const std::string& dir, platform::FileSystem& fs = platform::FileSystem::Default());

// Removes `dir` when it is empty for sync; true when it is gone afterwards. Only osCruft files
// and folders are ever removed: a file that appears meanwhile stays, and so does the folder.
bool removeDirIfEmptyForSync(const std::string& dir,
                             platform::FileSystem& fs = platform::FileSystem::Default());

// Removes `dir` and then each parent in turn while it is empty for sync and not kept, stopping
// below `rootDir`, which is never removed.
void pruneEmptyParents(const std::string& rootDir, const std::string& dir, const FolderKeepSet& keep,
                       platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::sync
