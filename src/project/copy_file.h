// CopyFile: a plain copy of one file's bytes, keeping its permission bits. Thread-safe as the
// file system is.
#pragma once

#include <string>

#include "base/result.h"
#include "platform/fs.h"

namespace vq::project {

// Copies src over dst (created or truncated); a folder as source is refused.
Error CopyFile(const std::string& src, const std::string& dst,
               platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::project
