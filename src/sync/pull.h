// Pull: the stage of a sync pass that writes server files into the project folder. Every server
// path passes the path guard; a file the user changed on disk since the scan is left alone;
// every write replaces its target in one step; and nothing is written unless it is exactly what
// the download answer announced (its size and content hash), so a corrupt or cut-short transfer
// never lands. Names this machine cannot hold and files left alone come back as unwritable, for
// the next pass to try again.
//
// Thread-safety: one pull runs on the caller's thread; the client and the progress accountant
// may be shared with other tasks of the pass.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "httpx/http_client.h"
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
// `destPath`, crediting `track` (may be null; restarted first) with the bytes as they arrive.
// The body is streamed into a temporary file beside `destPath`, hashed on the way, and moved over
// `destPath` only when it is complete and matches `want`; otherwise the temporary file is removed
// and `destPath` keeps its content. A status other than 200: "blob download failed (<status>)".
Error downloadBlobToFile(std::string_view url, const std::string& destPath, TransferTracker* track,
                         const announcedContent& want);
// The same through `http` (tests pick the time-out).
Error downloadBlobToFile(std::string_view url, const std::string& destPath, TransferTracker* track,
                         const announcedContent& want, const httpx::HttpClient& http);

struct PullResult {
  int64_t pulled = 0;                   // folders created and files written
  std::vector<std::string> unwritable;  // server paths not written: unstorable names, files edited meanwhile
};

// Pulls `paths` (server paths; folders end in "/") into `rootDir`. `sizes` serves progress only;
// `scannedHashes` holds what this pass's scan saw. `release` marks the pass's last request,
// which must release the server's sync lock. Progress and warning lines go to `out`; `prog` may
// be null. A file that arrives corrupt is fetched once more; one still corrupt is not written,
// the others are, and the pull then fails naming it.
Result<PullResult> PullFiles(const std::string& rootDir, std::string_view projectID,
                             const std::vector<std::string>& paths, const pathSizes& sizes,
                             const pathHashes& scannedHashes, const Client& client, progressAccountant* prog,
                             LockRelease release, std::ostream& out);

}  // namespace vq::sync
