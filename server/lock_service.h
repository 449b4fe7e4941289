// The sync lock's own endpoints: taking or renewing it ("/api/sync/acquire") and releasing it
// ("/api/sync/release"). Other requests release it through their "release" flag.
// Thread-safe: all state lives in the backend's Storage.
#pragma once

#include "protocol/sync_wire.h"
#include "server/reply.h"
#include "server/service_backend.h"

namespace vq::server {

class LockService {
 public:
  explicit LockService(ServiceBackend& backend) : b_(backend) {}

  Reply Acquire(const Account& account, const protocol::AcquireRequest& req);
  Reply Release(const Account& account, const protocol::ReleaseRequest& req);

 private:
  ServiceBackend& b_;
};

}  // namespace vq::server
