// Following the service's repairs locally: files the service stored under another name (so the
// name is valid everywhere) are renamed on disk, the pass's lists follow the new names, and
// documents whose links the service rewrote are written with the service's text.
//
// A rename that cannot be applied here is reported and skipped; the next pass sees the server's
// new name beside the old local file and settles them. Thread-safe as the file system is; one
// pass repairs its project at a time.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/fs.h"
#include "protocol/sync_wire.h"
#include "sync/path_maps.h"
#include "sync/server_repairs.h"

namespace vq::sync {

// The rewritten documents a pass wrote, by exact path: the last text written for each.
using rewrittenFiles = std::map<std::string, protocol::RewrittenFile>;

// Applies each of `repairs.Renamed` in order: renames the local copy and, when that worked,
// rewrites the paths of every list (exact, case-sensitive: the path itself, its folder entry and
// everything below it). A rename that fails is reported on `out` and leaves the lists alone.
// Returns the number of renames applied.
int applyRepairs(const serverRepairs& repairs, const std::string& rootDir,
                 const std::vector<std::vector<protocol::FileEntry>*>& entryLists,
                 const std::vector<std::vector<std::string>*>& pathLists,
                 std::vector<protocol::ReconciledFile>& reconciled, std::ostream& out,
                 platform::FileSystem& fs = platform::FileSystem::Default());

// Renames the local copy of `move.From` to `move.To`. Success when there is nothing to rename
// (no such file, or a name that cannot exist here); never replaces an existing file.
Error renameLocalCopy(const std::string& rootDir, const protocol::MoveItem& move,
                      platform::FileSystem& fs = platform::FileSystem::Default());

// The lines that tell the user about renames for Windows; "" for none. No final line break.
std::string describeRepairs(const std::vector<protocol::MoveItem>& renamed);

// Writes each rewritten document (atomically, mode 0644), recording it in `into`. The server's
// text replaces a local file only while that file still holds the version the server rewrote:
// `expected` maps a lower-cased path to that version's hash (what this copy last synced, or
// what this pass pushed). A local file with other content (an edit not yet pushed, or a file
// that takes no part in sync) is left alone with a line on `out`, and not recorded, so the next
// pass merges the server's text with it. A file that does not exist locally is written. The
// first failure ends the writing; the files written before it stay written.
Error writeRewrittenFiles(const std::string& rootDir, const std::vector<protocol::RewrittenFile>& files,
                          const pathHashes& expected, rewrittenFiles& into, std::ostream& out,
                          platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace vq::sync
