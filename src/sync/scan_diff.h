// The diff request that follows a scan, shared by the sync pass and its dry run: written as it is
// sent from the scan's entries and the bases of the cache the scan read (DiffRequestBody), and
// the answer's server list kept in the scan's strings, each entry sharing the text of the cached
// one it repeats. A large project's lists are so held about once, in compact form; the plain
// forms the full planning works on are made only when it is needed (toPlain).
#pragma once

#include <vector>

#include "base/result.h"
#include "protocol/sync_wire.h"
#include "sync/cached_manifest.h"
#include "sync/client.h"
#include "sync/compact_manifest.h"
#include "sync/diff_answer.h"
#include "sync/scan.h"

namespace vq::sync {

struct ScanDiff {
  // The answer, its server list in `serverFiles` instead.
  Result<protocol::DiffResponse> diff = protocol::DiffResponse();
  std::vector<CompactManifest::Server> serverFiles;  // in scan.cache.strings
};

// Sends `head` (its name, bound id and holder) with the files of `scan` and the bases of its
// cache, and reads the answer. Adds the answer's text to the scan's strings.
ScanDiff diffScan(const Client& client, const protocol::DiffRequest& head, ScanResult& scan);

// The pass's lists in the plain forms the full planning takes. Leaves `scan` and `serverFiles`
// without their lists.
struct PlainLists {
  std::vector<protocol::FileEntry> manifest;
  CachedManifest cache;
  std::vector<protocol::ServerEntry> serverFiles;
};
PlainLists toPlain(ScanResult& scan, std::vector<CompactManifest::Server>& serverFiles);

}  // namespace vq::sync
