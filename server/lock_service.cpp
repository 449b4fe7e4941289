#include "server/lock_service.h"

#include "server/project_access.h"
#include "server/project_scope.h"

namespace vq::server {

Reply LockService::Acquire(const Account& account, const protocol::AcquireRequest& req) {
  if (req.Holder.empty()) return ErrorReply(400, "holder is required");
  REPLY_ASSIGN(Session s, b_.storage->Begin());
  ProjectScope scope(s, b_);
  std::optional<ProjectAccess> access;
  if (!req.ProjectID.empty()) {
    REPLY_ASSIGN(access, AccessById(s, account, req.ProjectID));
  } else {
    REPLY_ASSIGN(access, AccessByName(s, account, req.ProjectName));
  }
  if (!access) return NotFound();
  if (access->project.state != ProjectState::kActive) return Unavailable(access->project);
  const Project* project = &access->project;
  REPLY_ASSIGN(auto other, scope.Lock().HeldByOther(project->id, req.Holder));
  if (other) return Busy(*other, scope.now_ms());
  REPLY_ASSIGN(LockRow lock, scope.Lock().Take(project->id, req.Holder));
  REPLY_TRY(s.Commit());
  return Ok(protocol::AcquireResponse{project->id, ExpiresAt(lock)});
}

Reply LockService::Release(const Account& account, const protocol::ReleaseRequest& req) {
  REPLY_ASSIGN(Session s, b_.storage->Begin());
  REPLY_ASSIGN(auto access, AccessById(s, account, req.ProjectID));
  if (!access) return NotFound();
  REPLY_TRY(s.DeleteLock(access->project.id));
  REPLY_TRY(s.Commit());
  return Ok(protocol::ReleaseResponse{true});
}

}  // namespace vq::server
