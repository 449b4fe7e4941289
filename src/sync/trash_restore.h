// Putting trashed files back where sync took them from. Restore never replaces anything at a
// file's former path: that file stays in the batch for a later try. Thread-safe as the
// FileSystem is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/fs.h"

namespace vq::sync {

struct RestoreResult {
  int Restored = 0;
  std::vector<std::string> Skipped;  // something is at the path now; the file stays in the batch
  std::vector<std::string> Missing;  // the trashed copy is gone; dropped from the batch
};

// Restores the files of the batch whose paths are in `paths`, or all of them when `paths` is
// empty, filling `result` as it goes. Paths not in the batch, and any path of the batch that
// the guard refuses, fail before anything moves. Files left in the batch are kept in its
// manifest, now marked reviewed; a batch with none left is deleted. On a failed move `result`
// holds what was done so far and the manifest is left as it was.
Error RestoreBatchFiles(const std::string& rootDir, std::string_view batchID,
                        const std::vector<std::string>& paths, RestoreResult& result,
                        platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::sync
