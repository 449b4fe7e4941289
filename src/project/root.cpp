/*
 * Climbs from the start folder one parent at a time, listing each folder until one holds a marker
 * subfolder or no parent is left.
 */
#include "project/root.h"

#include <array>
#include <string_view>

#include "base/unicode.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace vq::project {

namespace {

constexpr std::array<std::string_view, 2> rootMarkers = {"Library", "shared"};

}  // namespace

bool hasRootMarker(const std::string& dir) {
  auto entries = platform::FileSystem::Default().ReadDir(dir);
  if (!entries.ok()) return false;
  for (const platform::DirEntry& entry : *entries) {
    if (!entry.is_dir()) continue;
    for (std::string_view marker : rootMarkers) {
      if (EqualFold(entry.name, marker)) return true;
    }
  }
  return false;
}

std::string FindRoot(const std::string& startPath) {
  std::string dir = startPath;
  auto info = platform::FileSystem::Default().Stat(startPath);
  // When Stat fails, dir stays as given and the climb goes on by the path's text alone.
  if (info.ok() && !info->is_dir()) dir = filepath::Dir(startPath);
  for (;;) {
    if (hasRootMarker(dir)) return dir;
    std::string parent = filepath::Dir(dir);
    // Dir of a top such as "/" or "." is itself, which ends the loop.
    if (parent == dir) return startPath;
    dir = parent;
  }
}

}  // namespace vq::project
