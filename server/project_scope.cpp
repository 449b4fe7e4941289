/*
 * Decides whether a request may touch a project and, for a write, carries it to its commit. Reach
 * turns an id into an access or a refusal; AdmitWrite builds on it, checks the request's paths and
 * then the sync lock, and passes access and lock on together for CommitWrite to finish with.
 * Refusals travel as ordinary values, while an error in a Result means that a lookup or storage
 * step itself failed.
 */
#include "server/project_scope.h"

#include <fmt/format.h>

#include "base/text.h"
#include "server/link_repair.h"

namespace vq::server {

Reply NotFound() { return ErrorReply(404, std::string(kProjectNotFound)); }

Reply Unavailable(const Project& p) {
  Reply r = ErrorReply(409, "project_unavailable");
  // Any state other than kHandedOff is reported as superseded, even kActive, so callers must rule
  // out an active project first, as Reach does.
  bool handed_off = p.state == ProjectState::kHandedOff;
  r.body["reason"] = handed_off ? "handed_off" : "superseded";
  r.body["projectName"] = p.name;
  r.body["message"] = handed_off ? fmt::format("{} was handed off to another account.", Quote(p.name))
                                 : fmt::format(
                                       "{} was superseded by the campaign you took over, and the web "
                                       "app keeps it.",
                                       Quote(p.name));
  return r;
}

std::optional<Reply> Outside(const ProjectAccess& access, std::string_view path) {
  if (access.Covers(path)) return std::nullopt;
  return ErrorReply(403, fmt::format("{} is outside the folders shared with you", Quote(path)));
}

std::optional<Reply> OutsideAny(const ProjectAccess& access, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    // The first path outside the folders, in request order, decides the reply; an empty list
    // passes.
    if (auto refused = Outside(access, path)) return refused;
  }
  return std::nullopt;
}

std::vector<protocol::RewrittenFile> Visible(const ProjectAccess& access,
                                             std::vector<protocol::RewrittenFile> files) {
  std::erase_if(files, [&](const protocol::RewrittenFile& f) { return !access.Covers(f.Path); });
  return files;
}

Result<std::optional<ProjectAccess>> ProjectScope::Reach(const Account& account, const std::string& id,
                                                         Reply* refusal) {
  VQ_ASSIGN_OR_RETURN(std::optional<ProjectAccess> access, AccessById(s_, account, id));
  if (!access) {
    *refusal = NotFound();
  } else if (access->project.state != ProjectState::kActive) {
    *refusal = Unavailable(access->project);
    // An empty access is the one sign of refusal that AdmitWrite and REPLY_REACH test, so without
    // this reset an inactive project would pass. It has to follow Unavailable, which still reads
    // the project.
    access.reset();
  }
  return access;
}

Result<std::variant<Reply, WriteAdmission>> ProjectScope::AdmitWrite(const Account& account,
                                                                     const std::string& id,
                                                                     const LockClaim& claim,
                                                                     const std::vector<std::string>& covered,
                                                                     const std::vector<std::string>& seen) {
  using Admission = std::variant<Reply, WriteAdmission>;
  Reply refusal;
  VQ_ASSIGN_OR_RETURN(std::optional<ProjectAccess> access, Reach(account, id, &refusal));
  if (!access) return Admission(std::move(refusal));
  if (auto refused = OutsideAny(*access, covered)) return Admission(std::move(*refused));
  // Sees is the wider test here, and dereferencing Outside's answer relies on it accepting every
  // path that Covers accepts.
  for (const std::string& path : seen) {
    // A folder entry above a granted folder is there anyway; recording it changes nothing.
    if (!access->Sees(path)) return Admission(std::move(*Outside(*access, path)));
  }
  // The lock is consulted last, so a request refused for its paths never gets that far. The
  // project id is read here before `access` is moved into the admission below.
  SyncLock lock = Lock(access->project.id, claim);
  VQ_ASSIGN_OR_RETURN(std::optional<Reply> busy, lock.Refusal());
  if (busy) return Admission(std::move(*busy));
  return Admission(WriteAdmission{std::move(*access), std::move(lock)});
}

Result<std::vector<protocol::RewrittenFile>> ProjectScope::CommitWrite(WriteAdmission& admission,
                                                                       const WriteEnd& end) {
  const std::string& project_id = admission.access.project.id;
  // Repair, timestamp and lock release all come before Commit, so a failure in any of them returns
  // with nothing committed. The repair is called even when `changed` is false.
  VQ_ASSIGN_OR_RETURN(std::vector<protocol::RewrittenFile> rewritten,
                      RepairLinks(s_, blobs_, project_id, end.moved, end.device_id, now_ns()));
  if (end.changed) VQ_TRY(s_.TouchProject(project_id, now_ns()));
  if (end.release) VQ_TRY(admission.lock.Release());
  VQ_TRY(s_.Commit());
  return Visible(admission.access, std::move(rewritten));
}

}  // namespace vq::server
