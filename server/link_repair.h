// Link repairs of the service: when files of a project change their paths (a move request, or
// an upload stored under a name Windows can hold), the project's stored documents that referred
// to the old paths are rewritten (relative links and images, wikilinks, bare names), and so are
// the moved documents' own relative links. Each new text becomes a new version of its document,
// and the uploader gets the documents back to write into its copy.
//
// Thread-safety: runs inside the caller's storage Session, on the caller's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "server/blob_store.h"
#include "server/storage.h"
#include "protocol/sync_wire.h"

namespace vq::server {

// Rewrites the project's documents after `moved` (paths as stored; a folder entry moves nothing
// by itself, the files under it come as moves of their own; a chain a->b, b->c counts as a->c).
// The project's live entries must already stand at their new paths. Every changed document is
// stored as a new version by `device_id` and returned (its current path, text and hash), in
// the order of the lower-cased paths. A document whose content cannot be read is an error.
Result<std::vector<protocol::RewrittenFile>> RepairLinks(Session& s, BlobStore& blobs,
                                                     const std::string& project_id,
                                                     const std::vector<protocol::MoveItem>& moved,
                                                     const std::string& device_id, int64_t now_ns);

}  // namespace vq::server
