#include "server/sync_service.h"

#include <algorithm>
#include <unordered_map>

#include "base/text.h"
#include "base/unicode.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "server/client_path.h"
#include "server/email_address.h"
#include "server/file_kinds.h"
#include "server/link_repair.h"
#include "server/merge3.h"
#include "server/project_access.h"
#include "server/windows_names.h"

namespace vq::server {

// Inside methods that return a Reply: a failed storage or blob operation answers 500.
#define SVC_TRY(expr)                                     \
  do {                                                    \
    ::vq::Error svc_err_ = (expr);                        \
    if (!svc_err_.ok()) return InternalError(svc_err_);   \
  } while (0)
#define SVC_ASSIGN(lhs, expr) SVC_ASSIGN_IMPL(VQ_CONCAT(svc_result_, __LINE__), lhs, expr)
#define SVC_ASSIGN_IMPL(tmp, lhs, expr)              \
  auto tmp = (expr);                                 \
  if (!tmp.ok()) return InternalError(tmp.error());  \
  lhs = std::move(tmp).value()
// Declares `access`, the account's access to the project with this id, or answers its refusal.
#define SVC_REACH(access, scope, account, id)                                                \
  Reply access##_refusal;                                                                   \
  SVC_ASSIGN(std::optional<ProjectAccess> access, (scope).Reach((account), (id), &access##_refusal)); \
  if (!access) return access##_refusal

namespace {

constexpr std::string_view kProjectNotFound = "Project not found";
constexpr std::string_view kUnsupportedType = "unsupported file type";

Reply InternalError(const Error& err) { return ErrorReply(500, "internal error: " + err.message()); }
Reply NotFound() { return ErrorReply(404, std::string(kProjectNotFound)); }
Reply BadRequest(const Error& err) { return ErrorReply(400, err.message()); }

template <class T>
Reply Ok(const T& record) {
  Reply r;
  r.body = record;
  return r;
}

const std::string& FolderHash() {
  static const std::string hash = platform::Sha256Hex("");
  return hash;
}

FileRow NewFileRow(const std::string& project_id, const std::string& path) {
  FileRow row;
  row.id = NewId();
  row.project_id = project_id;
  row.path = path;
  return row;
}

std::string FormatMillis(int64_t ms) { return FormatTimestampNanos(ms * 1'000'000); }

// Checks every path first, so a bad request changes nothing.
Error CheckPaths(const std::vector<std::string>& paths, PathKind kind) {
  for (const std::string& p : paths) VQ_TRY(CheckClientPath(p, kind));
  return Error();
}

Reply Busy(const LockRow& lock, int64_t now_ms) {
  Reply r;
  r.status = 409;
  r.body = Json::object();
  r.body["error"] = "sync_in_progress";
  r.body["holder"] = lock.holder;
  r.body["retryAfterMs"] = std::max<int64_t>(1000, lock.expires_ms - now_ms);
  return r;
}

}  // namespace

// 409 for a project that no longer syncs: the client stops and shows the message.
Reply Unavailable(const Project& p) {
  Reply r = ErrorReply(409, "project_unavailable");
  bool handed_off = p.state == ProjectState::kHandedOff;
  r.body["reason"] = handed_off ? "handed_off" : "superseded";
  r.body["projectName"] = p.name;
  r.body["message"] = handed_off ? fmt::format("{} was handed off to another account.", Quote(p.name))
                                 : fmt::format("{} was superseded by the campaign you took over, and the web "
                                               "app keeps it.",
                                               Quote(p.name));
  return r;
}

// 403 when the caller may not reach this path of a project shared with it. Checked for every
// path of a request before anything changes.
std::optional<Reply> Outside(const ProjectAccess& access, std::string_view path) {
  if (access.Covers(path)) return std::nullopt;
  return ErrorReply(403, fmt::format("{} is outside the folders shared with you", Quote(path)));
}

std::optional<Reply> OutsideAny(const ProjectAccess& access, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (auto refused = Outside(access, path)) return refused;
  }
  return std::nullopt;
}

// The documents rewritten for the whole project that the caller may see: a grantee hears only
// of those inside its folders, so no text from outside them reaches it.
std::vector<protocol::RewrittenFile> Visible(const ProjectAccess& access, std::vector<protocol::RewrittenFile> files) {
  std::erase_if(files, [&](const protocol::RewrittenFile& f) { return !access.Covers(f.Path); });
  return files;
}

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
  r.body["message"] = fmt::format("Your plan holds {} project{} — delete one or upgrade to start another.", limit,
                                  limit == 1 ? "" : "s");
  return std::optional<Reply>(std::move(r));
}

Reply ErrorReply(int status, std::string message) {
  Reply r;
  r.status = status;
  r.body = Json::object();
  r.body["error"] = std::move(message);
  return r;
}

// The pieces every project-scoped request shares, in one transaction.
class ProjectScope {
 public:
  ProjectScope(Session& s, const Clock& clock, std::chrono::milliseconds lifetime)
      : s_(s), now_(clock.Now()), lifetime_(lifetime) {}

  int64_t now_ms() const { return UnixMillis(now_); }
  int64_t now_ns() const { return UnixNanos(now_); }

  // The account's access to the project with this id. Nothing, with `refusal` set, when the
  // project is not there for the account (404, alike whether it exists or not) or no longer
  // syncs (409).
  Result<std::optional<ProjectAccess>> Reach(const Account& account, const std::string& id, Reply* refusal) {
    VQ_ASSIGN_OR_RETURN(std::optional<ProjectAccess> access, AccessById(s_, account, id));
    if (!access) {
      *refusal = NotFound();
    } else if (access->project.state != ProjectState::kActive) {
      *refusal = Unavailable(access->project);
      access.reset();
    }
    return access;
  }

  // The live lock of another holder, if any.
  Result<std::optional<LockRow>> HeldByOther(const std::string& project_id, const std::string& holder) {
    VQ_ASSIGN_OR_RETURN(auto lock, s_.GetLock(project_id));
    if (!lock || lock->expires_ms <= now_ms() || lock->holder == holder) return std::optional<LockRow>();
    return lock;
  }

  // A 409 answer when `device_id` names a device other than the live lock's holder.
  Result<std::optional<Reply>> RefuseOtherWriter(const std::string& project_id, const std::string& device_id) {
    if (device_id.empty()) return std::optional<Reply>();
    VQ_ASSIGN_OR_RETURN(auto other, HeldByOther(project_id, device_id));
    if (!other) return std::optional<Reply>();
    return std::optional<Reply>(Busy(*other, now_ms()));
  }

  Result<LockRow> Take(const std::string& project_id, const std::string& holder) {
    LockRow lock{holder, now_ms() + lifetime_.count()};
    VQ_TRY(s_.PutLock(project_id, lock));
    return lock;
  }

  // Releases the project's lock when `device_id` is empty or names its holder.
  Error Release(const std::string& project_id, const std::string& device_id) {
    VQ_ASSIGN_OR_RETURN(auto lock, s_.GetLock(project_id));
    if (!lock || (!device_id.empty() && lock->holder != device_id)) return Error();
    return s_.DeleteLock(project_id);
  }

 private:
  Session& s_;
  TimePoint now_;
  std::chrono::milliseconds lifetime_;
};

// The path a client's file is stored under: its own, or, when Windows cannot hold it, a safe
// spelling not used by another entry (a folder entry may join an existing folder), recorded in
// `renamed` so the client renames its copy.
namespace {

Result<std::string> PortablePath(Session& s, const std::string& project_id, const std::string& path,
                                 std::vector<protocol::MoveItem>* renamed) {
  Error failure;
  std::string safe = WindowsSafePath(path, [&](const std::string& candidate) {
    if (IsFolderPath(candidate) || !failure.ok()) return false;
    auto existing = s.FileByPath(project_id, candidate);
    if (!existing.ok()) failure = existing.error();
    return existing.ok() && existing->has_value();
  });
  VQ_TRY(failure);
  if (safe != path) renamed->push_back(protocol::MoveItem{path, safe});
  return safe;
}

}  // namespace

struct SyncService::BinaryInput {
  std::string project_id;
  std::string path;
  std::string declared_hash;
  std::string base_hash;
  std::string device_id;
  bool release = false;
  int64_t width = 0;
  int64_t height = 0;
  BlobInfo blob;

  // The fields the multipart form and the finalize request share. A "knownConflict" flag needs
  // no field: any upload whose base is not the current copy is settled as a conflict.
  template <class Request>
  static BinaryInput From(const Request& r) {
    BinaryInput in;
    in.project_id = r.ProjectID;
    in.path = r.Path;
    in.base_hash = r.BaseHash;
    in.device_id = r.DeviceID;
    in.release = r.Release;
    in.width = r.WidthPx;
    in.height = r.HeightPx;
    return in;
  }
};

SyncService::SyncService(std::unique_ptr<Storage> storage, std::unique_ptr<BlobStore> blobs, const Clock& clock,
                         ServiceOptions options, std::string secret)
    : storage_(std::move(storage)),
      blobs_(std::move(blobs)),
      clock_(clock),
      options_(options),
      signer_(std::move(secret)) {}

Result<std::unique_ptr<SyncService>> SyncService::Open(const std::string& data_dir, const Clock& clock,
                                                       ServiceOptions options) {
  auto& fs = platform::FileSystem::Default();
  VQ_TRY(Error::Wrap(fs.MkdirAll(data_dir, 0700), "data folder"));
  VQ_ASSIGN_OR_RETURN(auto storage, Storage::Open(filepath::Join(data_dir, "tomekeep.db")));
  VQ_ASSIGN_OR_RETURN(auto blobs, BlobStore::Open(filepath::Join(data_dir, "blobs")));
  std::string secret;
  {
    VQ_ASSIGN_OR_RETURN(auto s, storage->Begin());
    VQ_ASSIGN_OR_RETURN(auto existing, s.GetSetting("signing_secret"));
    if (existing) {
      secret = *existing;
    } else {
      secret = NewId(32);
      VQ_TRY(s.PutSetting("signing_secret", secret));
    }
    VQ_TRY(s.Commit());
  }
  return std::unique_ptr<SyncService>(
      new SyncService(std::move(storage), std::move(blobs), clock, options, std::move(secret)));
}

// ---- Accounts ----

namespace {

std::string NewApiKey() { return "tk_" + NewId(24); }

}  // namespace

Result<std::string> SyncService::AddAccount(const std::string& email, const std::string& name) {
  VQ_TRY(CheckEmail(email));
  std::string key = NewApiKey();
  int64_t now = UnixNanos(clock_.Now());
  VQ_ASSIGN_OR_RETURN(auto s, storage_->Begin());
  VQ_ASSIGN_OR_RETURN(Account account,
                      s.CreateAccount(email, name.empty() ? email.substr(0, email.find('@')) : name, now));
  VQ_TRY(s.AddKey(account.id, platform::Sha256Hex(key), now));
  VQ_TRY(s.Commit());
  return key;
}

Result<std::string> SyncService::IssueKey(const std::string& email) {
  std::string key = NewApiKey();
  VQ_ASSIGN_OR_RETURN(auto s, storage_->Begin());
  VQ_ASSIGN_OR_RETURN(auto account, s.AccountByEmail(email));
  if (!account) return Error::Wrapping(ErrNotExist(), fmt::format("no account {}", Quote(email)));
  VQ_TRY(s.AddKey(account->id, platform::Sha256Hex(key), UnixNanos(clock_.Now())));
  VQ_TRY(s.Commit());
  return key;
}

Result<std::optional<Account>> SyncService::Authenticate(const std::string& api_key) {
  if (api_key.empty()) return std::optional<Account>();
  VQ_ASSIGN_OR_RETURN(auto s, storage_->Begin());
  return s.AccountByKeyHash(platform::Sha256Hex(api_key));
}

// ---- Diff and lock ----

Reply SyncService::Diff(const Account& account, const protocol::DiffRequest& req) {
  for (const protocol::FileEntry& f : req.Files) {
    if (Error err = CheckClientPath(f.Path, PathKind::kEither); !err.ok()) return BadRequest(err);
  }
  SVC_ASSIGN(Session s, storage_->Begin());
  ProjectScope scope(s, clock_, options_.lock_lifetime);
  auto name = ParseProjectName(req.ProjectName);
  if (!name.ok() && req.ProjectID.empty()) return BadRequest(name.error());
  const bool others = name.ok() && !name->owner_slug.empty() && name->owner_slug != account.slug;
  std::optional<ProjectAccess> access;
  if (!req.ProjectID.empty()) {
    SVC_ASSIGN(access, AccessById(s, account, req.ProjectID));
    if (!access) {
      // A checkout of a share that was taken back hears what a clone of it would.
      if (others) return NotFound();
      Reply r = ErrorReply(409, "project_unavailable");
      r.body["reason"] = "not_found";
      r.body["projectName"] = req.ProjectName;
      return r;
    }
  } else {
    SVC_ASSIGN(access, AccessByName(s, account, req.ProjectName));
    if (!access) {
      if (req.Holder.empty() || others) return NotFound();  // probes and grantees never create
      SVC_ASSIGN(auto over_limit, RefusePlanLimit(s, account, options_.plan_projects));
      if (over_limit) return *over_limit;
      SVC_ASSIGN(Project created, s.CreateProject(account.id, name->name, scope.now_ns()));
      access = ProjectAccess{std::move(created), account, {}};
    }
  }
  if (access->project.state != ProjectState::kActive) return Unavailable(access->project);
  const Project* project = &access->project;

  protocol::DiffResponse resp;
  resp.ProjectID = project->id;
  resp.ProjectName = project->name;
  resp.Owner = protocol::ProjectOwner{access->owner.slug, access->owner.name};
  resp.Regions = access->regions;
  if (!req.Holder.empty()) {
    SVC_ASSIGN(auto other, scope.HeldByOther(project->id, req.Holder));
    if (other) return Busy(*other, scope.now_ms());
    SVC_ASSIGN(LockRow lock, scope.Take(project->id, req.Holder));
    resp.Locked = true;
    resp.ExpiresAt = FormatMillis(lock.expires_ms);
  }

  SVC_ASSIGN(std::vector<FileRow> rows, s.ListFiles(project->id));
  // Lower-cased path to the hash of a live file (folder entries and records are never equal).
  std::unordered_map<std::string, std::string_view> file_hash;
  file_hash.reserve(rows.size());
  resp.ServerFiles.reserve(rows.size());
  for (FileRow& row : rows) {
    if (!access->Sees(row.path)) continue;
    resp.ServerFiles.push_back(protocol::ServerEntry{std::move(row.id), std::move(row.path), std::move(row.hash),
                                                 row.size, std::move(row.rejection_reason)});
    const protocol::ServerEntry& e = resp.ServerFiles.back();
    file_hash.emplace(PathKey(e.Path), row.kind == EntryKind::kFile ? std::string_view(e.Hash) : "");
  }
  std::unordered_set<std::string> deleted;
  bool deleted_loaded = false;
  for (const protocol::FileEntry& f : req.Files) {
    if (!access->Sees(f.Path)) {
      resp.OutOfRegion.push_back(f.Path);  // not wanted: it could not be stored
      continue;
    }
    if (IsFolderPath(f.Path)) continue;
    std::string key = PathKey(f.Path);
    auto it = file_hash.find(key);
    if (it != file_hash.end() && it->second == f.Hash) {
      ++resp.Unchanged;
      continue;
    }
    resp.Needed.push_back(protocol::NeededFile{f.Path});
    if (it == file_hash.end()) {
      if (!deleted_loaded) {
        SVC_ASSIGN(deleted, s.DeletedPathKeys(project->id));
        deleted_loaded = true;
      }
      if (deleted.count(key) != 0) resp.Deleted.push_back(f.Path);
    }
  }
  SVC_TRY(s.Commit());
  return Ok(resp);
}

Reply SyncService::Acquire(const Account& account, const protocol::AcquireRequest& req) {
  if (req.Holder.empty()) return ErrorReply(400, "holder is required");
  SVC_ASSIGN(Session s, storage_->Begin());
  ProjectScope scope(s, clock_, options_.lock_lifetime);
  std::optional<ProjectAccess> access;
  if (!req.ProjectID.empty()) {
    SVC_ASSIGN(access, AccessById(s, account, req.ProjectID));
  } else {
    SVC_ASSIGN(access, AccessByName(s, account, req.ProjectName));
  }
  if (!access) return NotFound();
  if (access->project.state != ProjectState::kActive) return Unavailable(access->project);
  const Project* project = &access->project;
  SVC_ASSIGN(auto other, scope.HeldByOther(project->id, req.Holder));
  if (other) return Busy(*other, scope.now_ms());
  SVC_ASSIGN(LockRow lock, scope.Take(project->id, req.Holder));
  SVC_TRY(s.Commit());
  return Ok(protocol::AcquireResponse{project->id, FormatMillis(lock.expires_ms)});
}

Reply SyncService::Release(const Account& account, const protocol::ReleaseRequest& req) {
  SVC_ASSIGN(Session s, storage_->Begin());
  ProjectScope scope(s, clock_, options_.lock_lifetime);
  SVC_ASSIGN(auto access, AccessById(s, account, req.ProjectID));
  if (!access) return NotFound();
  SVC_TRY(s.DeleteLock(access->project.id));
  SVC_TRY(s.Commit());
  return Ok(protocol::ReleaseResponse{true});
}

// ---- Documents ----

namespace {

struct DocumentInput {
  const protocol::BatchFileItem* item;
  std::string hash;  // of the content as received
};

}  // namespace

Reply SyncService::UploadBatch(const Account& account, const protocol::BatchUploadRequest& req) {
  for (const auto& f : req.Files) {
    if (Error err = CheckClientPath(f.Path, PathKind::kFile); !err.ok()) return BadRequest(err);
  }
  for (const auto& t : req.Tombstones) {
    if (Error err = CheckClientPath(t.Path, PathKind::kFile); !err.ok()) return BadRequest(err);
    if (!IsContentHash(t.Hash)) return ErrorReply(400, fmt::format("tombstone {}: bad hash", Quote(t.Path)));
  }
  if (Error err = CheckPaths(req.Folders, PathKind::kFolder); !err.ok()) return BadRequest(err);

  // Contents are written before the transaction, so no record ever names a missing blob.
  std::vector<DocumentInput> docs;
  protocol::BatchUploadResponse resp;
  resp.OK = true;
  for (const auto& f : req.Files) {
    if (!IsMarkdownPath(f.Path)) {
      resp.Unsupported.push_back(protocol::UnsupportedFile{f.Path, std::string(kUnsupportedType)});
      continue;
    }
    DocumentInput doc{&f, platform::Sha256Hex(f.Content)};
    if (!blobs_->Has(doc.hash)) SVC_TRY(blobs_->Put(f.Content).error());
    docs.push_back(std::move(doc));
  }

  SVC_ASSIGN(Session s, storage_->Begin());
  ProjectScope scope(s, clock_, options_.lock_lifetime);
  SVC_REACH(access, scope, account, req.ProjectID);
  const Project* project = &access->project;
  for (const auto& f : req.Files) {
    if (auto refused = Outside(*access, f.Path)) return *refused;
  }
  for (const auto& t : req.Tombstones) {
    if (auto refused = Outside(*access, t.Path)) return *refused;
  }
  for (const std::string& folder : req.Folders) {
    // A folder entry above a granted folder is there anyway; recording it changes nothing.
    if (!access->Sees(folder)) return *Outside(*access, folder);
  }
  SVC_ASSIGN(auto busy, scope.RefuseOtherWriter(project->id, req.DeviceID));
  if (busy) return *busy;
  const int64_t now = scope.now_ns();
  bool changed = false;

  // Stores `hash` as the file's new content, keeping the replaced one in the history.
  auto store = [&](FileRow row, bool is_new, const std::string& hash, int64_t size) -> Error {
    row.kind = EntryKind::kFile;
    row.hash = hash;
    row.size = size;
    row.rejection_reason.clear();
    VQ_TRY(is_new ? s.InsertFile(row, now) : s.UpdateFile(row, now));
    VQ_TRY(s.AddVersion(row, req.DeviceID, now));
    changed = true;
    return Error();
  };

  for (const DocumentInput& doc : docs) {
    const protocol::BatchFileItem& f = *doc.item;
    const auto size = static_cast<int64_t>(f.Content.size());
    SVC_ASSIGN(std::string path, PortablePath(s, project->id, f.Path, &resp.Renamed));
    if (auto refused = Outside(*access, path)) return *refused;
    SVC_ASSIGN(auto cur, s.FileByPath(project->id, path));
    if (!cur || cur->kind != EntryKind::kFile) {
      FileRow row = cur ? *cur : NewFileRow(project->id, path);
      row.path = path;
      SVC_TRY(store(row, !cur, doc.hash, size));
      resp.Stored.push_back(protocol::StoredFile{path, row.id});
      ++resp.Uploaded;
      continue;
    }
    resp.Stored.push_back(protocol::StoredFile{path, cur->id});
    ++resp.Uploaded;
    if (cur->hash == doc.hash) continue;  // equal content: nothing new
    if (!f.BaseHash.empty() && f.BaseHash == cur->hash) {
      SVC_TRY(store(*cur, false, doc.hash, size));
      continue;
    }
    // Both sides changed since the base the client declares.
    if (!f.BaseHash.empty() && blobs_->Has(f.BaseHash)) {
      SVC_ASSIGN(std::string base, blobs_->Read(f.BaseHash));
      SVC_ASSIGN(std::string theirs, blobs_->Read(cur->hash));
      MergeResult merged = Merge3(base, theirs, f.Content);
      std::string merged_hash = platform::Sha256Hex(merged.text);
      if (merged.clashed) SVC_TRY(s.MarkLatestForReview(cur->id));
      if (merged_hash != cur->hash) {
        if (!blobs_->Has(merged_hash)) SVC_TRY(blobs_->Put(merged.text).error());
        SVC_TRY(store(*cur, false, merged_hash, static_cast<int64_t>(merged.text.size())));
      }
      resp.Reconciled.push_back(protocol::ReconciledFile{
          f.Path, std::string(merged.clashed ? protocol::kResolutionConflict : protocol::kResolutionMerged), merged_hash,
          merged.text});
      continue;
    }
    // No base to merge against: the upload wins and the server's copy waits for review.
    SVC_TRY(s.MarkLatestForReview(cur->id));
    SVC_TRY(store(*cur, false, doc.hash, size));
    resp.Reconciled.push_back(
        protocol::ReconciledFile{f.Path, std::string(protocol::kResolutionConflict), doc.hash, std::nullopt});
  }

  for (const protocol::TombstoneItem& t : req.Tombstones) {
    SVC_ASSIGN(auto cur, s.FileByPath(project->id, t.Path));
    std::string reason = t.Reason.empty() ? "rejected" : t.Reason;
    if (cur && cur->kind == EntryKind::kTombstone && cur->hash == t.Hash && cur->rejection_reason == reason) continue;
    // A record hides the content it replaces, so that content waits for review.
    if (cur && cur->kind == EntryKind::kFile) SVC_TRY(s.MarkLatestForReview(cur->id));
    FileRow row = cur ? *cur : NewFileRow(project->id, t.Path);
    row.path = t.Path;
    row.kind = EntryKind::kTombstone;
    row.hash = t.Hash;
    row.size = t.Size;
    row.rejection_reason = reason;
    SVC_TRY(cur ? s.UpdateFile(row, now) : s.InsertFile(row, now));
    changed = true;
  }

  for (const std::string& wanted : req.Folders) {
    SVC_ASSIGN(std::string folder, PortablePath(s, project->id, wanted, &resp.Renamed));
    if (!access->Sees(folder)) return *Outside(*access, folder);
    SVC_ASSIGN(auto cur, s.FileByPath(project->id, folder));
    if (cur) continue;
    FileRow row{NewId(), project->id, folder, EntryKind::kFolder, FolderHash(), 0, "", 0, 0};
    SVC_TRY(s.InsertFile(row, now));
    changed = true;
  }

  SVC_ASSIGN(resp.Rewritten, RepairLinks(s, *blobs_, project->id, resp.Renamed, req.DeviceID, now));
  resp.Rewritten = Visible(*access, std::move(resp.Rewritten));
  if (changed) SVC_TRY(s.TouchProject(project->id, now));
  if (req.Release) SVC_TRY(scope.Release(project->id, req.DeviceID));
  SVC_TRY(s.Commit());
  return Ok(resp);
}

// ---- Binaries ----

Reply SyncService::UploadBinary(const Account& account, const protocol::UploadForm& form, std::string_view content) {
  if (Error err = CheckClientPath(form.Path, PathKind::kFile); !err.ok()) return BadRequest(err);
  BinaryInput in = BinaryInput::From(form);
  in.declared_hash = form.Hash;
  if (!BinaryContentType(form.Path).empty() && static_cast<int64_t>(content.size()) <= options_.max_binary_bytes) {
    SVC_ASSIGN(in.blob, blobs_->Put(content));
  } else {
    in.blob.size = static_cast<int64_t>(content.size());
  }
  return StoreBinary(account, in);
}

Reply SyncService::StoreBinary(const Account& account, const BinaryInput& in) {
  protocol::BinaryUploadResponse resp;
  resp.OK = true;
  resp.Path = in.path;
  if (BinaryContentType(in.path).empty()) {
    resp.Status = protocol::kStatusUnsupported;
    resp.Reason = std::string(kUnsupportedType);
    return Ok(resp);
  }
  if (in.blob.size > options_.max_binary_bytes) {
    resp.Status = protocol::kStatusUnsupported;
    resp.Reason = fmt::format("file exceeds the {} MB upload limit", options_.max_binary_bytes / 1'048'576);
    resp.Size = in.blob.size;
    return Ok(resp);
  }
  if (!in.declared_hash.empty() && in.declared_hash != in.blob.hash) {
    return ErrorReply(400, fmt::format("content of {} does not match its hash", Quote(in.path)));
  }

  SVC_ASSIGN(Session s, storage_->Begin());
  ProjectScope scope(s, clock_, options_.lock_lifetime);
  SVC_REACH(access, scope, account, in.project_id);
  const Project* project = &access->project;
  if (auto refused = Outside(*access, in.path)) return *refused;
  SVC_ASSIGN(auto busy, scope.RefuseOtherWriter(project->id, in.device_id));
  if (busy) return *busy;
  const int64_t now = scope.now_ns();
  SVC_ASSIGN(resp.Path, PortablePath(s, project->id, in.path, &resp.Renamed));
  if (auto refused = Outside(*access, resp.Path)) return *refused;
  SVC_ASSIGN(auto cur, s.FileByPath(project->id, resp.Path));
  FileRow row = cur ? *cur : NewFileRow(project->id, resp.Path);
  bool unchanged = cur && cur->kind == EntryKind::kFile && cur->hash == in.blob.hash;
  if (!unchanged) {
    bool live_content = cur && cur->kind == EntryKind::kFile;
    if (live_content && in.base_hash != cur->hash) {
      // Stale or missing base: the upload wins and the server's copy waits for review.
      SVC_TRY(s.MarkLatestForReview(cur->id));
      resp.Resolution = protocol::kResolutionConflict;
    }
    row.kind = EntryKind::kFile;
    row.hash = in.blob.hash;
    row.size = in.blob.size;
    row.rejection_reason.clear();
    row.width = in.width;
    row.height = in.height;
    SVC_TRY(cur ? s.UpdateFile(row, now) : s.InsertFile(row, now));
    SVC_TRY(s.AddVersion(row, in.device_id, now));
    SVC_TRY(s.TouchProject(project->id, now));
  }
  SVC_ASSIGN(resp.Rewritten, RepairLinks(s, *blobs_, project->id, resp.Renamed, in.device_id, now));
  resp.Rewritten = Visible(*access, std::move(resp.Rewritten));
  if (in.release) SVC_TRY(scope.Release(project->id, in.device_id));
  SVC_TRY(s.Commit());
  resp.ID = row.id;
  resp.ContentHash = in.blob.hash;
  resp.Size = in.blob.size;
  return Ok(resp);
}

Reply SyncService::PresignUpload(const Account& account, const protocol::PresignUploadRequest& req) {
  if (Error err = CheckClientPath(req.Path, PathKind::kFile); !err.ok()) return BadRequest(err);
  if (req.Size < 0) return ErrorReply(400, "sizeBytes must not be negative");
  SVC_ASSIGN(Session s, storage_->Begin());
  ProjectScope scope(s, clock_, options_.lock_lifetime);
  SVC_REACH(access, scope, account, req.ProjectID);
  const Project* project = &access->project;
  if (auto refused = Outside(*access, req.Path)) return *refused;
  protocol::PresignUploadResponse resp;
  resp.OK = true;
  resp.Size = req.Size;
  resp.Limit = options_.max_binary_bytes;
  if (BinaryContentType(req.Path).empty()) {
    resp.Status = protocol::kStatusUnsupported;
    resp.Reason = std::string(kUnsupportedType);
  } else if (req.Size > options_.max_binary_bytes) {
    resp.Status = protocol::kStatusUnsupported;
    resp.Reason = fmt::format("file exceeds the {} MB upload limit", options_.max_binary_bytes / 1'048'576);
  } else {
    std::string token = NewId(24);
    UploadRow up;
    up.id = NewId();
    up.project_id = project->id;
    up.path = req.Path;
    up.hash = req.Hash;
    up.size = req.Size;
    up.token_hash = platform::Sha256Hex(token);
    up.expires_ms = scope.now_ms() + std::chrono::milliseconds(options_.upload_url_lifetime).count();
    SVC_TRY(s.InsertUpload(up));
    resp.Status = "ready";
    resp.UploadID = up.id;
    resp.UploadURL = fmt::format("/storage/uploads/{}?token={}", up.id, token);
  }
  if (req.Release) SVC_TRY(scope.Release(project->id, ""));
  SVC_TRY(s.Commit());
  return Ok(resp);
}

Result<int64_t> SyncService::ReserveUpload(const std::string& upload_id, const std::string& token) {
  VQ_ASSIGN_OR_RETURN(auto s, storage_->Begin());
  VQ_ASSIGN_OR_RETURN(auto up, s.GetUpload(upload_id));
  if (!up || !platform::ConstantTimeEqual(platform::Sha256Hex(token), up->token_hash)) {
    return Errorf("invalid upload address");
  }
  if (up->state != UploadState::kReserved) return Errorf("upload address already used");
  if (up->expires_ms <= UnixMillis(clock_.Now())) return Errorf("upload address expired");
  return up->size;
}

Reply SyncService::ReceiveUpload(const std::string& upload_id, const BlobInfo& blob) {
  SVC_ASSIGN(Session s, storage_->Begin());
  SVC_ASSIGN(auto up, s.GetUpload(upload_id));
  if (!up || up->state != UploadState::kReserved) return ErrorReply(403, "upload address already used");
  if (blob.size != up->size) {
    return ErrorReply(400, fmt::format("received {} bytes where {} were announced", blob.size, up->size));
  }
  up->state = UploadState::kReceived;
  up->stored_hash = blob.hash;
  up->stored_size = blob.size;
  SVC_TRY(s.UpdateUpload(*up));
  SVC_TRY(s.Commit());
  Reply r;
  r.body = Json::object({{"ok", true}});
  return r;
}

Reply SyncService::FinalizeUpload(const Account& account, const protocol::FinalizeUploadRequest& req) {
  if (Error err = CheckClientPath(req.Path, PathKind::kFile); !err.ok()) return BadRequest(err);
  BinaryInput in = BinaryInput::From(req);
  {
    SVC_ASSIGN(Session s, storage_->Begin());
    ProjectScope scope(s, clock_, options_.lock_lifetime);
    SVC_REACH(access, scope, account, req.ProjectID);
    const Project* project = &access->project;
    if (auto refused = Outside(*access, req.Path)) return *refused;
    SVC_ASSIGN(auto up, s.GetUpload(req.UploadID));
    if (!up || up->project_id != project->id || PathKey(up->path) != PathKey(req.Path)) {
      return ErrorReply(400, fmt::format("unknown upload {}", Quote(req.UploadID)));
    }
    if (up->state == UploadState::kReserved) return ErrorReply(400, "nothing was uploaded to this address yet");
    up->state = UploadState::kFinalized;
    SVC_TRY(s.UpdateUpload(*up));
    SVC_TRY(s.Commit());
    in.declared_hash = up->hash;
    in.blob = BlobInfo{up->stored_hash, up->stored_size};
  }
  return StoreBinary(account, in);
}

// ---- Downloads ----

Reply SyncService::Download(const Account& account, const protocol::DownloadRequest& req, const std::string& base_url) {
  if (Error err = CheckPaths(req.Paths, PathKind::kFile); !err.ok()) return BadRequest(err);
  SVC_ASSIGN(Session s, storage_->Begin());
  ProjectScope scope(s, clock_, options_.lock_lifetime);
  SVC_REACH(access, scope, account, req.ProjectID);
  const Project* project = &access->project;
  if (auto refused = OutsideAny(*access, req.Paths)) return *refused;
  protocol::DownloadResponse resp;
  for (const std::string& path : req.Paths) {
    SVC_ASSIGN(auto row, s.FileByPath(project->id, path));
    if (!row || row->kind != EntryKind::kFile) continue;
    protocol::DownloadFile f;
    f.Path = row->path;
    f.ContentHash = row->hash;
    f.Size = row->size;
    if (IsMarkdownPath(row->path)) {
      f.ContentType = protocol::kContentTypeMarkdown;
      SVC_ASSIGN(f.Content, blobs_->Read(row->hash));
    } else {
      f.ContentType = BinaryContentType(row->path);
      f.BlobURL = base_url + BlobAddress(row->hash);
    }
    resp.Files.push_back(std::move(f));
  }
  if (req.Release) SVC_TRY(scope.Release(project->id, req.DeviceID));
  SVC_TRY(s.Commit());
  return Ok(resp);
}

std::string SyncService::BlobAddress(const std::string& hash) const {
  const int64_t expires = UnixMillis(clock_.Now()) / 1000 + options_.blob_url_lifetime.count();
  std::string sig = signer_.Sign(fmt::format("blob\n{}\n{}", hash, expires));
  return fmt::format("/storage/blobs/{}?expires={}&sig={}", hash, expires, sig);
}

Result<std::string> SyncService::SignedBlobPath(const std::string& hash, const std::string& expires,
                                                const std::string& signature) {
  if (!IsContentHash(hash) || !signer_.Verify(fmt::format("blob\n{}\n{}", hash, expires), signature)) {
    return Errorf("invalid signature");
  }
  int64_t exp = 0;
  for (char c : expires) {
    if (c < '0' || c > '9' || exp > 1'000'000'000'000) return Errorf("invalid signature");
    exp = exp * 10 + (c - '0');
  }
  if (exp < UnixMillis(clock_.Now()) / 1000) return Errorf("address expired");
  return blobs_->PathOf(hash);
}

// ---- Deletes and moves ----

Reply SyncService::Delete(const Account& account, const protocol::DeleteRequest& req) {
  if (Error err = CheckPaths(req.Paths, PathKind::kEither); !err.ok()) return BadRequest(err);
  SVC_ASSIGN(Session s, storage_->Begin());
  ProjectScope scope(s, clock_, options_.lock_lifetime);
  SVC_REACH(access, scope, account, req.ProjectID);
  const Project* project = &access->project;
  if (auto refused = OutsideAny(*access, req.Paths)) return *refused;
  protocol::DeleteResponse resp;
  resp.OK = true;
  for (const std::string& path : req.Paths) {
    SVC_ASSIGN(auto row, s.FileByPath(project->id, path));
    if (!row) continue;
    auto expected = req.ExpectedHashes.find(path);
    if (expected != req.ExpectedHashes.end() && expected->second != row->hash) {
      resp.Skipped.push_back(path);  // changed since the client saw it
      continue;
    }
    SVC_TRY(s.DeleteFile(row->id));  // its versions stay in the history
    ++resp.Deleted;
  }
  if (resp.Deleted > 0) SVC_TRY(s.TouchProject(project->id, scope.now_ns()));
  if (req.Release) SVC_TRY(scope.Release(project->id, ""));
  SVC_TRY(s.Commit());
  return Ok(resp);
}

Reply SyncService::Move(const Account& account, const protocol::MoveRequest& req) {
  for (const protocol::MoveItem& m : req.Moves) {
    for (const std::string* p : {&m.From, &m.To}) {
      if (Error err = CheckClientPath(*p, PathKind::kEither); !err.ok()) return BadRequest(err);
    }
    if (IsFolderPath(m.From) != IsFolderPath(m.To)) {
      return ErrorReply(400, fmt::format("cannot move {} to {}: a folder and a file", Quote(m.From), Quote(m.To)));
    }
  }
  SVC_ASSIGN(Session s, storage_->Begin());
  ProjectScope scope(s, clock_, options_.lock_lifetime);
  SVC_REACH(access, scope, account, req.ProjectID);
  const Project* project = &access->project;
  for (const protocol::MoveItem& m : req.Moves) {
    if (auto refused = OutsideAny(*access, {m.From, m.To})) return *refused;
  }
  const int64_t now = scope.now_ns();
  bool changed = false;
  std::vector<protocol::MoveItem> moved;
  for (const protocol::MoveItem& m : req.Moves) {
    // A folder moves with everything under it; ids and histories go along.
    std::vector<std::pair<FileRow, std::string>> plan;
    if (IsFolderPath(m.From)) {
      SVC_ASSIGN(auto under, s.FilesUnder(project->id, m.From));
      for (FileRow& row : under) plan.emplace_back(row, MovedUnderFolder(row.path, m.From, m.To));
    } else {
      SVC_ASSIGN(auto row, s.FileByPath(project->id, m.From));
      if (row) plan.emplace_back(*row, m.To);
    }
    for (auto& [row, to] : plan) {
      SVC_ASSIGN(auto target, s.FileByPath(project->id, to));
      if (target && target->id != row.id) {
        return ErrorReply(400, fmt::format("cannot move {} to {}: the target exists", Quote(row.path), Quote(to)));
      }
    }
    for (auto& [row, to] : plan) {
      moved.push_back(protocol::MoveItem{row.path, to});
      row.path = to;
      SVC_TRY(s.UpdateFile(row, now));
      changed = true;
    }
  }
  protocol::MoveResponse resp;
  SVC_ASSIGN(resp.Rewritten, RepairLinks(s, *blobs_, project->id, moved, "", now));
  resp.Rewritten = Visible(*access, std::move(resp.Rewritten));
  if (changed) SVC_TRY(s.TouchProject(project->id, now));
  if (req.Release) SVC_TRY(scope.Release(project->id, ""));
  SVC_TRY(s.Commit());
  return Ok(resp);
}

// ---- Projects ----

Reply SyncService::Check(const Account& account, const std::string& project_id) {
  SVC_ASSIGN(Session s, storage_->Begin());
  ProjectScope scope(s, clock_, options_.lock_lifetime);
  SVC_REACH(access, scope, account, project_id);
  const Project* project = &access->project;
  return Ok(protocol::CheckResponse{FormatTimestampNanos(project->updated_ns)});
}

Reply SyncService::ListProjects(const Account& account) {
  SVC_ASSIGN(Session s, storage_->Begin());
  SVC_ASSIGN(auto projects, s.ListProjects(account.id));
  protocol::ListProjectsResponse resp;
  // Projects that no longer sync are left out: nothing could be set up from them.
  for (const Project& p : projects) {
    if (p.state != ProjectState::kActive) continue;
    resp.Projects.push_back(protocol::RemoteProject{p.id, p.name, FormatTimestampNanos(p.updated_ns)});
  }
  SVC_ASSIGN(auto shared, s.SharedWithAccount(account.id));
  for (SharedWith& share : shared) {
    if (share.project.state != ProjectState::kActive) continue;
    SVC_ASSIGN(auto owner, s.AccountById(share.project.account_id));
    if (!owner) continue;
    ProjectAccess access{std::move(share.project), std::move(*owner), std::move(share.folders)};
    resp.Shared.push_back(protocol::SharedProject{access.project.id, access.project.name, access.Ref(),
                                              protocol::ProjectOwner{access.owner.slug, access.owner.name},
                                              access.regions, FormatTimestampNanos(access.project.updated_ns)});
  }
  return Ok(resp);
}

// Works whatever the project's state: deleting is the owner's explicit, confirmed choice, and
// the only way to free the name of a project that no longer syncs.
Reply SyncService::DeleteProject(const Account& account, const protocol::DeleteProjectRequest& req) {
  if (Error err = ParseProjectName(req.ProjectName).error(); !err.ok()) return BadRequest(err);
  SVC_ASSIGN(Session s, storage_->Begin());
  SVC_ASSIGN(auto access, AccessByName(s, account, req.ProjectName));
  if (!access) return NotFound();
  if (!access->IsOwner()) return ErrorReply(403, "only the project's owner can delete it");
  const Project* project = &access->project;
  SVC_TRY(s.DeleteProject(project->id));
  SVC_TRY(s.Commit());
  return Ok(protocol::DeleteProjectResponse{true});
}

}  // namespace vq::server
