/*
 * Takes, renews and releases a project's sync lock, each request within a storage session of its
 * own. Both methods first resolve the project for the account, then ask the SyncLock whether it
 * refuses the caller, and change the lock only if it does not. Commit comes last, so an early
 * return leaves without committing anything.
 */
#include "server/lock_service.h"

#include "server/project_access.h"
#include "server/project_scope.h"

namespace vq::server {

Reply LockService::Acquire(const Account& account, std::string_view sync_token, const protocol::AcquireRequest& req) {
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
  // Release makes no such check, so the state of a project does not keep its lock from being
  // released.
  if (access->project.state != ProjectState::kActive) return Unavailable(access->project);
  const Project* project = &access->project;
  SyncLock sync_lock = scope.Lock(project->id, {req.Holder, sync_token});
  REPLY_ASSIGN(auto busy, sync_lock.Refusal());
  if (busy) return *busy;
  // Must come before Take: a renewal whose lock is gone is answered with NotHeld instead of
  // quietly taking a new one.
  if (req.RenewOnly && !sync_lock.held()) return NotHeld();
  REPLY_ASSIGN(LockRow lock, sync_lock.Take());
  REPLY_TRY(s.Commit());
  return Ok(protocol::AcquireResponse{project->id, ExpiresAt(lock)});
}

Reply LockService::Release(const Account& account, std::string_view sync_token, const protocol::ReleaseRequest& req) {
  REPLY_ASSIGN(Session s, b_.storage->Begin());
  ProjectScope scope(s, b_);
  REPLY_ASSIGN(auto access, AccessById(s, account, req.ProjectID));
  if (!access) return NotFound();
  SyncLock sync_lock = scope.Lock(access->project.id, {"", sync_token});
  REPLY_ASSIGN(auto busy, sync_lock.Refusal());
  if (busy) return *busy;
  REPLY_TRY(sync_lock.Release());
  REPLY_TRY(s.Commit());
  return Ok(protocol::ReleaseResponse{true});
}

}  // namespace vq::server
