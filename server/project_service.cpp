#include "server/project_service.h"

#include "server/project_access.h"
#include "server/project_scope.h"

namespace vq::server {

Reply ProjectService::Check(const Account& account, const std::string& project_id) {
  REPLY_ASSIGN(Session s, b_.storage->Begin());
  ProjectScope scope(s, b_);
  REPLY_REACH(access, scope, account, project_id);
  const Project* project = &access->project;
  return Ok(protocol::CheckResponse{FormatTimestampNanos(project->updated_ns)});
}

Reply ProjectService::ListProjects(const Account& account) {
  REPLY_ASSIGN(Session s, b_.storage->Begin());
  REPLY_ASSIGN(auto projects, s.ListProjects(account.id));
  protocol::ListProjectsResponse resp;
  // Projects that no longer sync are left out: nothing could be set up from them.
  for (const Project& p : projects) {
    if (p.state != ProjectState::kActive) continue;
    resp.Projects.push_back(protocol::RemoteProject{p.id, p.name, FormatTimestampNanos(p.updated_ns)});
  }
  REPLY_ASSIGN(auto shared, s.SharedWithAccount(account.id));
  for (SharedWith& share : shared) {
    if (share.project.state != ProjectState::kActive) continue;
    REPLY_ASSIGN(auto owner, s.AccountById(share.project.account_id));
    if (!owner) continue;
    ProjectAccess access{std::move(share.project), std::move(*owner), std::move(share.folders)};
    resp.Shared.push_back(
        protocol::SharedProject{access.project.id, access.project.name, access.Ref(),
                                protocol::ProjectOwner{access.owner.slug, access.owner.name}, access.regions,
                                FormatTimestampNanos(access.project.updated_ns)});
  }
  return Ok(resp);
}

// Works whatever the project's state: deleting is the owner's explicit, confirmed choice, and
// the only way to free the name of a project that no longer syncs.
Reply ProjectService::DeleteProject(const Account& account, const protocol::DeleteProjectRequest& req) {
  if (Error err = ParseProjectName(req.ProjectName).error(); !err.ok()) return BadRequest(err);
  REPLY_ASSIGN(Session s, b_.storage->Begin());
  REPLY_ASSIGN(auto access, AccessByName(s, account, req.ProjectName));
  if (!access) return NotFound();
  if (!access->IsOwner()) return ErrorReply(403, "only the project's owner can delete it");
  const Project* project = &access->project;
  REPLY_TRY(s.DeleteProject(project->id));
  REPLY_TRY(s.Commit());
  return Ok(protocol::DeleteProjectResponse{true});
}

}  // namespace vq::server
