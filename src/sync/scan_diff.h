// The diff request that follows a scan, shared by the sync pass and its dry run: sent from the
// scan's entries with the bases of the cache the scan read, while a second thread turns that
// cache into the plain form the rest of the pass works on, in the time the server takes to
// answer. The scan's compact lists are let go once the exchange is over, before the answer's
// records are made, so a large project's lists are held about once at a time.
#pragma once

#include <vector>

#include "base/result.h"
#include "protocol/sync_wire.h"
#include "sync/cached_manifest.h"
#include "sync/client.h"
#include "sync/scan.h"

namespace vq::sync {

struct ScanDiff {
  std::vector<protocol::FileEntry> manifest;  // the scan's entries, as sent
  CachedManifest cache;                       // the cache the scan read
  Result<protocol::DiffResponse> diff = protocol::DiffResponse();
};

// Sends `request` (its name, bound id and holder) with the files of `scan` and the bases of its
// cache. Leaves `scan` without its entries and cache.
ScanDiff diffScan(const Client& client, protocol::DiffRequest request, ScanResult& scan);

}  // namespace vq::sync
