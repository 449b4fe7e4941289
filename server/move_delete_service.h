// Deletes and moves of a project's entries. A delete keeps the file's versions in the history
// and skips a file changed since the client saw it; a move carries ids and histories along (a
// folder moves with everything under it) and rewrites the links of the documents that referred
// to the moved paths.
// Thread-safe: all state lives in the backend's Storage and BlobStore.
#pragma once

#include <string_view>

#include "protocol/sync_wire.h"
#include "server/reply.h"
#include "server/service_backend.h"

namespace vq::server {

class MoveDeleteService {
 public:
  explicit MoveDeleteService(ServiceBackend& backend) : b_(backend) {}

  // `sync_token` is the request's "x-vq-sync-token" ("" when it sent none), for the sync lock.
  Reply Delete(const Account& account, std::string_view sync_token, const protocol::DeleteRequest& req);
  Reply Move(const Account& account, std::string_view sync_token, const protocol::MoveRequest& req);

 private:
  ServiceBackend& b_;
};

}  // namespace vq::server
