// Carrying out a rename made on the server on the local copy: the file moves within the
// project, never onto anything already there. Thread-safe as the FileSystem is.
#pragma once

#include <string>

#include "base/error.h"
#include "platform/fs.h"

namespace vq::sync {

// A local rename: project-relative paths with forward slashes.
struct LocalMove {
  std::string From;
  std::string To;
  bool operator==(const LocalMove&) const = default;
};

// Moves `move.From` to `move.To` below `rootDir`, creating the target's folders. Both paths
// must pass the path guard. Fails, changing nothing, when anything exists at the target: it is
// something this project does not sync, and the user decides what becomes of it.
Error moveLocalFile(const std::string& rootDir, const LocalMove& move,
                    platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::sync
