// The project one request works on, inside that request's transaction: the caller's access to
// it (or the refusal to answer), the time the request is served at, the project's sync lock,
// and the refusals every project-scoped request shares (outside the caller's folders, a project
// that no longer syncs).
// Used by one request on its own thread; lives no longer than its Session.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "protocol/sync_wire.h"
#include "server/clock.h"
#include "server/project_access.h"
#include "server/reply.h"
#include "server/service_backend.h"
#include "server/storage.h"
#include "server/sync_lock.h"

namespace vq::server {

inline constexpr std::string_view kProjectNotFound = "Project not found";

// 404 "Project not found": alike whether the project does not exist or the caller may not see it.
Reply NotFound();

// 409 for a project that no longer syncs: the client stops and shows the message.
Reply Unavailable(const Project& p);

// 403 when the caller may not reach this path of a project shared with it. Checked for every
// path of a request before anything changes.
std::optional<Reply> Outside(const ProjectAccess& access, std::string_view path);
std::optional<Reply> OutsideAny(const ProjectAccess& access, const std::vector<std::string>& paths);

// The documents rewritten for the whole project that the caller may see: a grantee hears only
// of those inside its folders, so no text from outside them reaches it.
std::vector<protocol::RewrittenFile> Visible(const ProjectAccess& access,
                                             std::vector<protocol::RewrittenFile> files);

// A request that may write: the caller's access to the project and the project's sync lock,
// which let it past.
struct WriteAdmission {
  ProjectAccess access;
  SyncLock lock;
};

// How an admitted write ends (ProjectScope::CommitWrite).
struct WriteEnd {
  // Paths that changed (moves, renames to portable names): the documents that link to them are
  // repaired.
  const std::vector<protocol::MoveItem>& moved;
  std::string device_id;  // who the repaired documents' new versions are by
  bool changed = false;   // whether the request wrote anything, which marks the project changed
  bool release = false;   // whether the request gives up the sync lock
};

class ProjectScope {
 public:
  ProjectScope(Session& s, const ServiceBackend& backend)
      : s_(s),
        blobs_(*backend.blobs),
        now_(backend.clock.Now()),
        lock_lifetime_(backend.options.lock_lifetime) {}

  int64_t now_ms() const { return UnixMillis(now_); }
  int64_t now_ns() const { return UnixNanos(now_); }

  // The account's access to the project with this id. Nothing, with `refusal` set, when the
  // project is not there for the account (404, alike whether it exists or not) or no longer
  // syncs (409).
  Result<std::optional<ProjectAccess>> Reach(const Account& account, const std::string& id, Reply* refusal);

  // Whether the caller may write to the project with this id: the access and the lock when it may,
  // else the refusal (a project it cannot reach, a path of `covered` outside its folders, a
  // folder entry of `seen` it cannot see, another sync holding the lock).
  Result<std::variant<Reply, WriteAdmission>> AdmitWrite(const Account& account, const std::string& id,
                                                         const LockClaim& claim,
                                                         const std::vector<std::string>& covered,
                                                         const std::vector<std::string>& seen);

  // Ends a write that AdmitWrite let past: repairs the links to the moved paths, marks the
  // project changed, releases the lock when asked and commits. Returns the rewritten documents
  // the caller may see.
  Result<std::vector<protocol::RewrittenFile>> CommitWrite(WriteAdmission& admission, const WriteEnd& end);

  // The project's sync lock, as of this request, for whom the request speaks.
  SyncLock Lock(const std::string& project_id, const LockClaim& claim) const {
    return SyncLock(s_, project_id, claim, now_ms(), lock_lifetime_);
  }

 private:
  Session& s_;
  BlobStore& blobs_;
  TimePoint now_;
  std::chrono::milliseconds lock_lifetime_;
};

}  // namespace vq::server

// Declares `access`, the account's access to the project with this id, or answers its refusal.
#define REPLY_REACH(access, scope, account, id)                    \
  ::vq::server::Reply access##_refusal;                            \
  REPLY_ASSIGN(std::optional<::vq::server::ProjectAccess> access,  \
               (scope).Reach((account), (id), &access##_refusal)); \
  if (!access) return access##_refusal

// Declares `admitted`, the WriteAdmission of a request that may write (the arguments of
// ProjectScope::AdmitWrite follow the scope), or answers its refusal.
#define REPLY_ADMIT(admitted, scope, ...)                                                   \
  REPLY_ASSIGN(auto admitted##_admission, (scope).AdmitWrite(__VA_ARGS__));                 \
  if (auto* admitted##_refusal = std::get_if<::vq::server::Reply>(&admitted##_admission)) { \
    return *admitted##_refusal;                                                             \
  }                                                                                         \
  ::vq::server::WriteAdmission& admitted = std::get<::vq::server::WriteAdmission>(admitted##_admission)
