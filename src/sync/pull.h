// Pull: the stage of a sync pass that writes server files into the project folder. Every server
// path passes the path guard; a file the user changed on disk since the scan is left alone;
// every write replaces its target in one step; and nothing is written unless it is exactly what
// the download answer announced (its size and content hash), so a corrupt or cut-short transfer
// never lands. Names this machine cannot hold and files left alone come back as unwritable, for
// the next pass to try again.
//
// Thread-safety: a pull writes its files on a few threads of its own and returns once they are
// done; the client and the progress accountant may be shared with other tasks of the pass.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "httpx/http_client.h"
#include "platform/fs.h"
#include "fsutil/atomic_write.h"
#include "sync/client.h"
#include "sync/path_maps.h"
#include "sync/progress.h"

namespace vq::sync {

// "download was corrupt": the bytes that arrived are not what the answer announced (size or
// hash), or the transfer was cut short. Matched with Error::Is.
const Error& ErrCorruptDownload();

// What a download answer announced for one file.
struct announcedContent {
  int64_t size = 0;
  std::string hash;
};

// Fetches a binary from a presigned address with a plain GET (no API headers, no retries) into
// `file`, a write begun with AtomicFile::Create and nothing appended yet, crediting `track` (may be
// null; restarted first) with the bytes as they arrive and hashing them on the way. Leaves
// Prepare and Commit to the caller, who may first look at the target once the bytes are down;
// succeeds only when the body is complete and matches `want`. On failure drop `file`, which
// removes its temporary file: the target was never touched. A status other than 200: "blob
// download failed (<status>)".
Error downloadBlobToFile(std::string_view url, fsutil::AtomicFile& file, TransferTracker* track,
                         const announcedContent& want, const httpx::HttpClient& http);

struct PullResult {
  int64_t pulled = 0;                   // folders created and files written
  std::vector<std::string> unwritable;  // server paths not written: unstorable names, files edited meanwhile
};

// Pulls `paths` (server paths; folders end in "/") into `rootDir`. `sizes` serves progress only;
// `scannedHashes` holds what this pass's scan saw. `release` marks the pass's last request,
// which must release the server's sync lock. Progress and warning lines go to `out`; `prog` may
// be null. A file that arrives corrupt is fetched once more; one still corrupt is not written,
// the others are, and the pull then fails naming it. The content of each file is complete on
// disk beside its target before the check whether the user changed the target, so that a save
// made during the download is seen and kept; a file the scan did not see is replaced only when
// it was already there as the pull began on it. Files are written several at once, yet lines,
// `unwritable` and the error follow the answer's order: once a file has failed no other is
// started, and the error returned is that of the first file in the answer that failed. Every
// file operation goes through `fs`.
Result<PullResult> PullFiles(const std::string& rootDir, std::string_view projectID,
                             const std::vector<std::string>& paths, const pathSizes& sizes,
                             const pathHashes& scannedHashes, const Client& client, progressAccountant* prog,
                             LockRelease release, std::ostream& out,
                             platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::sync
