// Push: the stage of a sync pass that sends local changes to the service. Documents go in JSON
// batches (at most uploadBatchMaxFiles files and about uploadBatchMaxBytes bytes each), binaries
// one request each with up to uploadConcurrency in flight, files over maxFileSize as tombstones
// (except against the local development service), and empty folders as folder entries. The
// service's answers (merges, conflicts, refusals, renames, rewrites) are gathered for the run.
//
// Thread-safety: pushFiles runs on the caller's thread and starts the upload tasks itself; the
// client, `ids` and the progress accountant are shared with them. Everything the tasks gather,
// and every line they print, goes through one mutex.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "sync/client.h"
#include "sync/file_ids.h"
#include "sync/path_maps.h"
#include "sync/progress.h"
#include "sync/server_repairs.h"

namespace vq::sync {

inline constexpr int64_t maxFileSize = 52428800;  // the upload limit, 50 MB
inline constexpr std::size_t uploadBatchMaxFiles = 25;
inline constexpr int64_t uploadBatchMaxBytes = 524288;
inline constexpr int uploadConcurrency = 8;
inline constexpr int maxBinaryUploadFailures = 10;

// What a push achieved. On error the lists and the repairs hold what the service had already
// accepted before the failure.
struct pushResult {
  std::vector<FileEntry> pushed;       // now on the server, with the hash it holds
  std::vector<FileEntry> unsupported;  // not stored: refused, unsupported, too large
  std::vector<ReconciledFile> reconciled;
  serverRepairs repairs;
  Error err;
};

// Pushes `files` (scan entries; folders end in "/"). `baseHashes` and `knownConflicts` are keyed
// by lower-cased path. `dev` lifts the size limit. `release` marks the stage that must release
// the server's sync lock when it is done. Server ids of stored files go to `ids`; lines to
// `out`; `prog` may be null.
pushResult pushFiles(const std::string& rootDir, std::string_view projectID,
                     const std::vector<FileEntry>& files, const pathHashes& baseHashes,
                     const pathSet& knownConflicts, const Client& client, bool dev, progressAccountant* prog,
                     LockRelease release, fileIDs& ids, std::ostream& out);

struct binaryUploads {
  std::vector<FileEntry> uploaded;  // answered 200, with the hash the service holds
  std::vector<ReconciledFile> reconciled;
  serverRepairs repairs;
  Error err;  // the first failure
};

// Uploads `binaries` with up to uploadConcurrency in flight; starts no new upload once
// maxBinaryUploadFailures have failed, and lets the running ones finish. Paths the service did
// not store are added to `unsupportedPaths` (exact spelling). A file whose content the service
// refused is reported and counts as neither uploaded nor failed.
binaryUploads uploadBinariesParallel(const std::string& rootDir, std::string_view projectID,
                                     const std::vector<FileEntry>& binaries, const pathHashes& baseHashes,
                                     const pathSet& knownConflicts, const Client& client,
                                     progressAccountant* prog,
                                     std::unordered_set<std::string>& unsupportedPaths, fileIDs& ids,
                                     std::ostream& out);

}  // namespace vq::sync
