/*
 * Stats before hashing, so a file that is gone, unreadable or no longer regular gets its reason
 * without being read.
 */
#include "sync/disk_moved.h"

#include <fmt/format.h>

#include "sync/content_hash.h"

namespace vq::sync {

diskMove diskMovedSince(const std::string& absPath, std::string_view want, platform::FileSystem& fs) {
  if (want.empty()) return {};
  auto info = fs.Stat(absPath);
  // Only a not-found error counts as a removal; another stat failure, such as a denied permission,
  // falls through to "could not be read".
  if (!info.ok() && info.error().Is(ErrNotExist())) return {true, "it was removed"};
  if (!info.ok() || !info->is_regular()) return {true, "it could not be read"};
  ContentHasher hasher;
  auto hashed = hasher.HashWithSize(absPath, info->size, fs);
  if (!hashed.ok()) return {true, "it could not be read"};
  if (hashed->hash != want) return {true, "it was edited"};
  return {};
}

std::string leftAloneLine(std::string_view path, const diskMove& move) {
  return fmt::format(
      "  Left {} alone — it changed on disk during the sync ({}). Your copy stands; the next sync merges "
      "it.\n",
      path, move.why);
}

}  // namespace vq::sync
