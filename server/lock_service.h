// The sync lock's own endpoints: taking or renewing it ("/api/sync/acquire") and releasing it
// ("/api/sync/release"). Other requests release it through their "release" flag.
// Thread-safe: all state lives in the backend's Storage.
#pragma once

#include <string_view>

#include "protocol/sync_wire.h"
#include "server/reply.h"
#include "server/service_backend.h"

namespace vq::server {

class LockService {
 public:
  explicit LockService(ServiceBackend& backend) : b_(backend) {}

  // `sync_token` is the request's "x-vq-sync-token" ("" when it sent none): the lock is bound to
  // it, and only it renews or releases a live lock.
  Reply Acquire(const Account& account, std::string_view sync_token, const protocol::AcquireRequest& req);
  Reply Release(const Account& account, std::string_view sync_token, const protocol::ReleaseRequest& req);

 private:
  ServiceBackend& b_;
};

}  // namespace vq::server
