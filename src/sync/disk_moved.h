// Whether a file changed on disk since this pass's scan saw it: sync must not overwrite an edit
// the user made while the pass ran, so before it replaces a local file it hashes it again,
// exactly as the scan does, and compares. Reads only; thread-safe as the FileSystem is.
#pragma once

#include <string>
#include <string_view>

#include "platform/fs.h"

namespace vq::sync {

struct diskMove {
  bool moved = false;
  std::string why;  // "it was removed", "it could not be read" or "it was edited"
};

// Whether the file at `absPath` no longer has the content hash `want`. An empty `want` means
// the scan saw no file there, and nothing is checked.
diskMove diskMovedSince(const std::string& absPath, std::string_view want,
                        platform::FileSystem& fs = platform::FileSystem::Default());

// The line that tells the user sync left their changed copy of `path` alone.
std::string leftAloneLine(std::string_view path, const diskMove& move);

}  // namespace vq::sync
