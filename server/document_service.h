// Markdown documents going up ("/api/sync/upload-batch"): stores new and changed documents,
// records of files the client will not upload (tombstones) and folder entries. A document whose
// declared base is not the server's copy is merged three ways against that base; where the
// edits clash, or no base is known, the upload wins and the server's copy stays in the history,
// marked for review, so no server copy disappears unseen.
// Thread-safe: all state lives in the backend's Storage and BlobStore.
#pragma once

#include <string_view>

#include "protocol/sync_wire.h"
#include "server/reply.h"
#include "server/service_backend.h"

namespace vq::server {

class DocumentService {
 public:
  explicit DocumentService(ServiceBackend& backend) : b_(backend) {}

  // `sync_token` is the request's "x-vq-sync-token" ("" when it sent none), for the sync lock.
  Reply UploadBatch(const Account& account, std::string_view sync_token, const protocol::BatchUploadRequest& req);

 private:
  ServiceBackend& b_;
};

}  // namespace vq::server
