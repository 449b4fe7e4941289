/*
 * Takes binaries into a project by two routes that meet in StoreBinary, which admits the write and
 * records the file and its new version in one transaction. The multipart route brings the bytes
 * along; the presigned one moves an upload record from reserved to received to finalized, with its
 * bytes already in the blob store by the last step. Steps run in separate sessions, so whatever an
 * earlier one saw is looked up again before it is relied on.
 */
#include "server/binary_service.h"

#include <fmt/format.h>

#include <optional>
#include <variant>

#include "base/text.h"
#include "platform/crypto.h"
#include "protocol/file_kinds.h"
#include "server/project_scope.h"
#include "server/stored_entry.h"

namespace vq::server {

namespace {

// 400 for an upload this project does not have (any more: expired uploads are dropped).
Reply UnknownUpload(const std::string& id) {
  return ErrorReply(400, fmt::format("unknown upload {}", Quote(id)));
}

}  // namespace

// What StoreBinary needs from either route. `declared_hash` is the client's claim, while `blob`
// describes the bytes the server has. A multipart upload sets `content` and a first finalize sets
// `upload_id`, never both; a repeated finalize sets neither.
struct BinaryService::BinaryInput {
  std::string project_id;
  std::string path;
  std::string declared_hash;
  std::string base_hash;
  std::string device_id;
  bool release = false;
  int64_t width = 0;
  int64_t height = 0;
  BlobInfo blob;
  // The bytes of a multipart upload, stored once the caller may write; nothing for a finalized
  // upload, whose bytes are stored already.
  std::optional<std::string_view> content;
  std::string upload_id;  // the received upload a finalize uses up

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

Reply BinaryService::UploadBinary(const Account& account, std::string_view sync_token, const protocol::UploadForm& form,
                                  std::string_view content) {
  if (Error err = CheckClientPath(form.Path, PathKind::kFile); !err.ok()) return BadRequest(err);
  BinaryInput in = BinaryInput::From(form);
  in.declared_hash = form.Hash;
  in.blob.size = static_cast<int64_t>(content.size());
  // Files that will be turned down are not hashed. They reach StoreBinary with an empty hash and
  // no content, and it answers them before it compares hashes. The size is set regardless, because
  // the answer for a file that is too large reports it.
  if (!protocol::BinaryContentType(form.Path).empty() && in.blob.size <= b_.options.max_binary_bytes) {
    in.blob.hash = platform::Sha256Hex(content);
    in.content = content;
  }
  return StoreBinary(account, sync_token, in);
}

Reply BinaryService::StoreBinary(const Account& account, std::string_view sync_token, const BinaryInput& in) {
  protocol::BinaryUploadResponse resp;
  resp.OK = true;
  resp.Path = in.path;
  // An unsupported type or size is a normal reply with a status and a reason, not an HTTP error.
  if (protocol::BinaryContentType(in.path).empty()) {
    resp.Status = protocol::kStatusUnsupported;
    resp.Reason = std::string(kUnsupportedType);
    return Ok(resp);
  }
  // A file of exactly the limit is accepted. The message divides by 1,048,576 and drops the
  // fraction, so a limit of 26,214,400 bytes reads as 25 MB.
  if (in.blob.size > b_.options.max_binary_bytes) {
    resp.Status = protocol::kStatusUnsupported;
    resp.Reason = fmt::format("file exceeds the {} MB upload limit", b_.options.max_binary_bytes / 1'048'576);
    resp.Size = in.blob.size;
    return Ok(resp);
  }
  // An empty hash skips the comparison. For a finalize, the declared hash is the one given at
  // presign, so this is where a body that differs from the announced one is caught.
  if (!in.declared_hash.empty() && in.declared_hash != in.blob.hash) {
    return ErrorReply(400, fmt::format("content of {} does not match its hash", Quote(in.path)));
  }

  const LockClaim claim{in.device_id, sync_token};
  if (in.content) {
    // Settled before the bytes are stored, so a refused upload leaves nothing behind.
    {
      REPLY_ASSIGN(Session s, b_.storage->Begin());
      ProjectScope scope(s, b_);
      // Only a refusal is taken from this session, which ends uncommitted with the block. The
      // bytes are then written with no session open, and the write is admitted afresh below, since
      // access or the lock may have changed meanwhile.
      REPLY_ASSIGN(auto admission, scope.AdmitWrite(account, in.project_id, claim, {in.path}, {}));
      if (auto* refused = std::get_if<Reply>(&admission)) return *refused;
    }
    REPLY_TRY(b_.blobs->PutIfMissing(in.blob.hash, *in.content));
  }

  REPLY_ASSIGN(Session s, b_.storage->Begin());
  ProjectScope scope(s, b_);
  REPLY_ADMIT(admitted, scope, account, in.project_id, claim, {in.path}, {});
  const ProjectAccess* access = &admitted.access;
  const Project* project = &access->project;
  // A garbage collection may have taken an unreferenced blob of these bytes since.
  if (in.content) REPLY_TRY(b_.blobs->PutIfMissing(in.blob.hash, *in.content));
  if (!in.upload_id.empty()) {
    // Used up in the transaction that records its content, so the content stays referenced.
    REPLY_ASSIGN(auto up, s.GetUpload(in.upload_id));
    // Dropped by a garbage collection since it was looked at, and its content with it.
    if (!up) return UnknownUpload(in.upload_id);
    // Another finalize may have got here first. The record then stays finalized and this request
    // carries on with the same blob.
    if (up->state == UploadState::kReceived) {
      up->state = UploadState::kFinalized;
      REPLY_TRY(s.UpdateUpload(*up));
    }
  }
  const int64_t now = scope.now_ns();
  REPLY_ASSIGN(resp.Path, PortablePath(s, project->id, in.path, &resp.Renamed));
  // Admission looked at the path as sent, but PortablePath may have chosen another, so the grant
  // is checked again for the path that will be stored.
  if (auto refused = Outside(*access, resp.Path)) return *refused;
  REPLY_ASSIGN(auto cur, s.FileByPath(project->id, resp.Path));
  FileRow row = cur ? *cur : NewFileRow(project->id, resp.Path);
  // The same hash counts as unchanged only on a live file. An entry of another kind at this path
  // is turned back into a file even if its hash is equal.
  bool unchanged = cur && cur->kind == EntryKind::kFile && cur->hash == in.blob.hash;
  if (!unchanged) {
    bool live_content = cur && cur->kind == EntryKind::kFile;
    // With copy A on the server, an upload of B based on A simply replaces it. If the server has
    // moved on to C, or the base is empty, B still wins but C is marked for review. An upload
    // equal to the server's copy never gets here, however old its base. The mark must come before
    // AddVersion, or the latest version would be the upload itself.
    if (live_content && in.base_hash != cur->hash) {
      // Stale or missing base: the upload wins and the server's copy waits for review.
      REPLY_TRY(s.MarkLatestForReview(cur->id));
      resp.Resolution = protocol::kResolutionConflict;
    }
    row.kind = EntryKind::kFile;
    row.hash = in.blob.hash;
    row.size = in.blob.size;
    // The row may have belonged to a rejected entry, whose reason no longer applies.
    row.rejection_reason.clear();
    row.width = in.width;
    row.height = in.height;
    REPLY_TRY(cur ? s.UpdateFile(row, now) : s.InsertFile(row, now));
    REPLY_TRY(s.AddVersion(row, in.device_id, now));
  }
  // Reached for unchanged content too: the lock release and the upload's finalized state still
  // have to be committed.
  REPLY_ASSIGN(resp.Rewritten, scope.CommitWrite(admitted, {.moved = resp.Renamed,
                                                            .device_id = in.device_id,
                                                            .changed = !unchanged,
                                                            .release = in.release}));
  resp.ID = row.id;
  resp.ContentHash = in.blob.hash;
  resp.Size = in.blob.size;
  return Ok(resp);
}

Reply BinaryService::PresignUpload(const Account& account, std::string_view sync_token,
                                   const protocol::PresignUploadRequest& req) {
  if (Error err = CheckClientPath(req.Path, PathKind::kFile); !err.ok()) return BadRequest(err);
  if (req.Size < 0) return ErrorReply(400, "sizeBytes must not be negative");
  REPLY_ASSIGN(Session s, b_.storage->Begin());
  ProjectScope scope(s, b_);
  // The device id is left empty, so the lock claim rests on the sync token.
  REPLY_ADMIT(admitted, scope, account, req.ProjectID, {"", sync_token}, {req.Path}, {});
  const Project* project = &admitted.access.project;
  protocol::PresignUploadResponse resp;
  resp.OK = true;
  resp.Size = req.Size;
  resp.Limit = b_.options.max_binary_bytes;
  if (protocol::BinaryContentType(req.Path).empty()) {
    resp.Status = protocol::kStatusUnsupported;
    resp.Reason = std::string(kUnsupportedType);
  } else if (req.Size > b_.options.max_binary_bytes) {
    resp.Status = protocol::kStatusUnsupported;
    resp.Reason = fmt::format("file exceeds the {} MB upload limit", b_.options.max_binary_bytes / 1'048'576);
  } else {
    // The token leaves only inside the upload address; the record keeps its hash, which
    // ReserveUpload compares with.
    std::string token = NewId(24);
    UploadRow up;
    up.id = NewId();
    up.project_id = project->id;
    up.path = req.Path;
    up.hash = req.Hash;
    up.size = req.Size;
    up.token_hash = platform::Sha256Hex(token);
    // Kept in milliseconds: a lifetime of 15 minutes adds 900,000.
    up.expires_ms = scope.now_ms() + std::chrono::milliseconds(b_.options.upload_url_lifetime).count();
    REPLY_TRY(s.InsertUpload(up));
    resp.Status = "ready";
    resp.UploadID = up.id;
    resp.UploadURL = fmt::format("/storage/uploads/{}?token={}", up.id, token);
  }
  // Files answered as unsupported come through here as well, so a requested release happens even
  // when no address was given out.
  if (req.Release) REPLY_TRY(admitted.lock.Release());
  REPLY_TRY(s.Commit());
  return Ok(resp);
}

// Despite its name this changes nothing: it only reads the record. Two bodies can therefore both
// pass, and ReceiveUpload settles which one counts.
Result<int64_t> BinaryService::ReserveUpload(const std::string& upload_id, const std::string& token) {
  VQ_ASSIGN_OR_RETURN(auto s, b_.storage->Begin());
  VQ_ASSIGN_OR_RETURN(auto up, s.GetUpload(upload_id));
  // An unknown id and a wrong token get the same message, and the state and expiry are reported
  // only to a caller with the right token. The comparison takes the same time wherever the hashes
  // differ.
  if (!up || !platform::ConstantTimeEqual(platform::Sha256Hex(token), up->token_hash)) {
    return Errorf("invalid upload address");
  }
  if (up->state != UploadState::kReserved) return Errorf("upload address already used");
  // An address is already expired at the very millisecond of its expiry.
  if (up->expires_ms <= UnixMillis(b_.clock.Now())) return Errorf("upload address expired");
  return up->size;
}

Reply BinaryService::ReceiveUpload(const std::string& upload_id, const BlobInfo& blob) {
  REPLY_ASSIGN(Session s, b_.storage->Begin());
  REPLY_ASSIGN(auto up, s.GetUpload(upload_id));
  // Looked at again because another body may have been recorded since ReserveUpload. Expiry is
  // not, so a body that began in time may end late.
  if (!up || up->state != UploadState::kReserved) return ErrorReply(403, "upload address already used");
  // The size must match exactly: 900 bytes are refused where 1,000 were announced.
  if (blob.size != up->size) {
    return ErrorReply(400, fmt::format("received {} bytes where {} were announced", blob.size, up->size));
  }
  // A garbage collection may have run between the write and this record; the client sends the
  // body again.
  REPLY_ASSIGN(bool stored, b_.blobs->Has(blob.hash));
  if (!stored) return InternalError(Errorf("the body of upload {} was collected before it was recorded", upload_id));
  up->state = UploadState::kReceived;
  up->stored_hash = blob.hash;
  up->stored_size = blob.size;
  REPLY_TRY(s.UpdateUpload(*up));
  REPLY_TRY(s.Commit());
  Reply r;
  r.body = Json::object({{"ok", true}});
  return r;
}

Reply BinaryService::FinalizeUpload(const Account& account, std::string_view sync_token,
                                    const protocol::FinalizeUploadRequest& req) {
  if (Error err = CheckClientPath(req.Path, PathKind::kFile); !err.ok()) return BadRequest(err);
  BinaryInput in = BinaryInput::From(req);
  {
    REPLY_ASSIGN(Session s, b_.storage->Begin());
    ProjectScope scope(s, b_);
    REPLY_REACH(access, scope, account, req.ProjectID);
    const Project* project = &access->project;
    if (auto refused = Outside(*access, req.Path)) return *refused;
    REPLY_ASSIGN(auto up, s.GetUpload(req.UploadID));
    // The record must belong to this project and to this path, compared by PathKey. All three
    // failures read alike, so an id from another project is not confirmed.
    if (!up || up->project_id != project->id || PathKey(up->path) != PathKey(req.Path)) {
      return UnknownUpload(req.UploadID);
    }
    if (up->state == UploadState::kReserved)
      return ErrorReply(400, "nothing was uploaded to this address yet");
    // A repeated finalize stores the same content again, which changes nothing.
    if (up->state == UploadState::kReceived) in.upload_id = up->id;
    // The hash promised at presign is set against the blob that arrived; StoreBinary compares the
    // two.
    in.declared_hash = up->hash;
    in.blob = BlobInfo{up->stored_hash, up->stored_size};
  }
  return StoreBinary(account, sync_token, in);
}

}  // namespace vq::server
