// Adopting what the service settled during a push: a document it merged with a concurrent server
// edit, or a conflict it decided for the local copy, comes back with the resulting text, which
// replaces the local copy unless the user changed that file again while the pass ran (then the
// user's copy stands and the next pass merges it). The pass's two views of the files follow, so
// the manifest cache records what each side now holds.
//
// Thread-safety: runs on the caller's thread; the views are the caller's.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/fs.h"
#include "protocol/sync_wire.h"

namespace vq::sync {

struct adoptResult {
  int64_t merged = 0;
  int64_t displaced = 0;  // conflicts the local copy won
  Error err;              // with the counts so far
};

// Writes the content of each of `reconciled` below `rootDir` and prints what happened to `out`.
// `serverSide` (what was sent: the pushed entries followed by the unsupported ones) and
// `localSide` (the scan entries) are updated in place to the reconciled hash and size, with
// modification time 0 so the next scan hashes the files again.
adoptResult adoptReconciled(const std::string& rootDir,
                            const std::vector<protocol::ReconciledFile>& reconciled,
                            std::vector<protocol::FileEntry>& serverSide,
                            std::vector<protocol::FileEntry>& localSide, std::ostream& out,
                            platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::sync
