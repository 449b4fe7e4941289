// Projects as a whole: the check for changes, the list of the account's own and shared
// projects (those that still sync), and deleting a project, which only its owner may do.
// Thread-safe: all state lives in the backend's Storage.
#pragma once

#include <string>

#include "protocol/sync_wire.h"
#include "server/reply.h"
#include "server/service_backend.h"

namespace vq::server {

class ProjectService {
 public:
  explicit ProjectService(ServiceBackend& backend) : b_(backend) {}

  Reply Check(const Account& account, const std::string& project_id);
  Reply ListProjects(const Account& account);
  Reply DeleteProject(const Account& account, const protocol::DeleteProjectRequest& req);

 private:
  ServiceBackend& b_;
};

}  // namespace vq::server
