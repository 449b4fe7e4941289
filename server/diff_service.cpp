#include "server/diff_service.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/json_fields.h"
#include "server/client_path.h"
#include "server/project_scope.h"

namespace vq::server {

namespace {

// 402 when a new project would take the account past its plan's number of projects.
Result<std::optional<Reply>> RefusePlanLimit(Session& s, const Account& account, int64_t limit) {
  if (limit <= 0) return std::optional<Reply>();
  VQ_ASSIGN_OR_RETURN(int64_t used, s.CountActiveProjects(account.id));
  if (used < limit) return std::optional<Reply>();
  Reply r = ErrorReply(402, "plan_required");
  r.body["feature"] = "projects";
  r.body["reason"] = "project_limit";
  r.body["limit"] = limit;
  r.body["used"] = used;
  r.body["message"] = fmt::format("Your plan holds {} project{} — delete one or upgrade to start another.",
                                  limit, limit == 1 ? "" : "s");
  return std::optional<Reply>(std::move(r));
}

}  // namespace

bool ReadJsonText(JsonTextReader& in, DiffQuery& query) {
  using protocol::DiffRequest;
  return ReadJsonFieldsText(in, static_cast<DiffRequest&>(query), Field("projectName", &DiffRequest::ProjectName),
                            Field("projectId", &DiffRequest::ProjectID),
                            Field("files", &DiffRequest::Files, kEmptyAsArray),
                            Field("holder", &DiffRequest::Holder, kOmitEmpty));
}

Reply DiffService::Diff(const Account& account, std::string_view sync_token,
                        const protocol::DiffRequest& req) {
  for (const protocol::FileEntry& f : req.Files) {
    if (Error err = CheckClientPath(f.Path, PathKind::kEither); !err.ok()) return BadRequest(err);
  }
  REPLY_ASSIGN(Session s, b_.storage->Begin());
  ProjectScope scope(s, b_);
  auto name = ParseProjectName(req.ProjectName);
  if (!name.ok() && req.ProjectID.empty()) return BadRequest(name.error());
  const bool others = name.ok() && !name->owner_slug.empty() && name->owner_slug != account.slug;
  std::optional<ProjectAccess> access;
  if (!req.ProjectID.empty()) {
    REPLY_ASSIGN(access, AccessById(s, account, req.ProjectID));
    if (!access) {
      // A checkout of a share that was taken back hears what a clone of it would.
      if (others) return NotFound();
      Reply r = ErrorReply(409, "project_unavailable");
      r.body["reason"] = "not_found";
      r.body["projectName"] = req.ProjectName;
      return r;
    }
  } else {
    REPLY_ASSIGN(access, AccessByName(s, account, req.ProjectName));
    if (!access) {
      if (req.Holder.empty() || others) return NotFound();  // probes and grantees never create
      REPLY_ASSIGN(auto over_limit, RefusePlanLimit(s, account, b_.options.plan_projects));
      if (over_limit) return *over_limit;
      REPLY_ASSIGN(Project created, s.CreateProject(account.id, name->name, scope.now_ns()));
      access = ProjectAccess{std::move(created), account, {}};
    }
  }
  if (access->project.state != ProjectState::kActive) return Unavailable(access->project);
  const Project* project = &access->project;

  protocol::DiffResponseText resp;
  resp.ProjectID = project->id;
  resp.ProjectName = project->name;
  resp.Owner = protocol::ProjectOwner{access->owner.slug, access->owner.name};
  resp.Regions = access->regions;
  if (!req.Holder.empty()) {
    SyncLock sync_lock = scope.Lock(project->id, {req.Holder, sync_token});
    REPLY_ASSIGN(auto busy, sync_lock.Refusal());
    if (busy) return *busy;
    REPLY_ASSIGN(LockRow lock, sync_lock.Take());
    resp.Locked = true;
    resp.ExpiresAt = ExpiresAt(lock);
  }

  // The entries the caller sees, read in one pass and encoded as they come; their lower-cased
  // paths and the files' hashes packed in one buffer each.
  std::string keys, hashes;
  struct Key {
    size_t key_at, key_size, hash_at, hash_size;
  };
  std::vector<Key> key_spans;
  // A client in step with the service sends about as many entries as the project holds.
  key_spans.reserve(req.Files.size());
  resp.ServerFiles.items.reserve(req.Files.size() * 190);
  JsonTextWriter rows(resp.ServerFiles.items);
  protocol::ServerEntry row;  // one record reused: its strings keep their room from row to row
  REPLY_TRY(s.VisitEntries(project->id, [&](const EntryView& e) {
    if (!access->Sees(e.path)) return Error();
    row.ID.assign(e.id);
    row.Path.assign(e.path);
    row.Hash.assign(e.hash);
    row.Size = e.size;
    row.RejectionReason.assign(e.rejection_reason);
    rows.Value(row);
    // Folder entries and records are never equal to a file: they keep no hash.
    const std::string_view hash = e.kind == EntryKind::kFile ? e.hash : std::string_view();
    key_spans.push_back({keys.size(), e.path_key.size(), hashes.size(), hash.size()});
    keys += e.path_key;
    hashes += hash;
    return Error();
  }));
  // Lower-cased path to the hash of a live file ("" for folder entries and records).
  std::unordered_map<std::string_view, std::string_view> file_hash;
  file_hash.reserve(key_spans.size());
  for (const Key& k : key_spans) {
    file_hash.emplace(std::string_view(keys).substr(k.key_at, k.key_size),
                      std::string_view(hashes).substr(k.hash_at, k.hash_size));
  }
  std::unordered_set<std::string> deleted;
  bool deleted_loaded = false;
  std::string key;
  for (const protocol::FileEntry& f : req.Files) {
    if (!access->Sees(f.Path)) {
      resp.OutOfRegion.push_back(f.Path);  // not wanted: it could not be stored
      continue;
    }
    if (IsFolderPath(f.Path)) continue;
    key = PathKey(f.Path);
    auto it = file_hash.find(key);
    if (it != file_hash.end() && it->second == f.Hash) {
      ++resp.Unchanged;
      continue;
    }
    resp.Needed.push_back(protocol::NeededFile{f.Path});
    if (it == file_hash.end()) {
      if (!deleted_loaded) {
        REPLY_ASSIGN(deleted, s.DeletedPathKeys(project->id));
        deleted_loaded = true;
      }
      if (deleted.count(key) != 0) resp.Deleted.push_back(f.Path);
    }
  }
  REPLY_TRY(s.Commit());
  return OkText(resp, resp.ServerFiles.items.size() + 64 * (resp.Needed.size() + resp.OutOfRegion.size()) + 1024);
}

}  // namespace vq::server
