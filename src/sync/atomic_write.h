// The atomic file write of sync: readers of the target see either its old content or the whole
// new content, never a part, because the data goes to a temporary file beside the target that
// is flushed to stable storage and then renamed over it, and the folder is flushed so that the
// rename itself survives a power cut. Thread-safe as the FileSystem is;
// concurrent writers of one target each replace it whole (the last rename wins).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/fs.h"

namespace vq::sync {

// Writes `data` to `path` with permission bits `perm`, replacing any existing file. The error
// names the step that failed; on failure the target keeps its previous content (or stays
// absent) and no temporary file is left behind. The one exception is the last step, flushing
// the folder: when that fails the target already holds the new content.
Error writeFileAtomic(const std::string& path, std::string_view data, uint32_t perm,
                      platform::FileSystem& fs = platform::FileSystem::Default());

// writeFileAtomic for a file that must be new: the last rename never replaces anything, and
// fails with an error matching ErrExist (leaving what is there, and no temporary file) when
// something is at `path` by then.
Error writeFileAtomicNew(const std::string& path, std::string_view data, uint32_t perm,
                         platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::sync
