#include "server/document_service.h"

#include <fmt/format.h>

#include "base/text.h"
#include "platform/crypto.h"
#include "protocol/file_kinds.h"
#include "server/merge3.h"
#include "server/project_scope.h"
#include "server/stored_entry.h"

namespace vq::server {

namespace {

struct DocumentInput {
  const protocol::BatchFileItem* item;
  std::string hash;  // of the content as received
};

}  // namespace

Reply DocumentService::UploadBatch(const Account& account, std::string_view sync_token,
                                   const protocol::BatchUploadRequest& req) {
  for (const auto& f : req.Files) {
    if (Error err = CheckClientPath(f.Path, PathKind::kFile); !err.ok()) return BadRequest(err);
  }
  for (const auto& t : req.Tombstones) {
    if (Error err = CheckClientPath(t.Path, PathKind::kFile); !err.ok()) return BadRequest(err);
    if (!IsContentHash(t.Hash)) return ErrorReply(400, fmt::format("tombstone {}: bad hash", Quote(t.Path)));
  }
  if (Error err = CheckPaths(req.Folders, PathKind::kFolder); !err.ok()) return BadRequest(err);

  std::vector<std::string> covered;
  for (const auto& f : req.Files) covered.push_back(f.Path);
  for (const auto& t : req.Tombstones) covered.push_back(t.Path);
  const LockClaim claim{req.DeviceID, sync_token};
  // Whether the caller may write is settled before any content is stored, so a refused upload
  // leaves nothing behind; the transaction that records the batch settles it again.
  {
    REPLY_ASSIGN(Session s, b_.storage->Begin());
    ProjectScope scope(s, b_);
    REPLY_ASSIGN(auto admission, scope.AdmitWrite(account, req.ProjectID, claim, covered, req.Folders));
    if (auto* refused = std::get_if<Reply>(&admission)) return *refused;
  }

  // Contents are written outside the transaction, which keeps other requests from waiting on
  // the disk, and made durable together, before any row refers to them; the transaction makes
  // sure they are still there before it records them.
  std::vector<DocumentInput> docs;
  std::vector<BlobStore::Content> contents;
  protocol::BatchUploadResponse resp;
  resp.OK = true;
  for (const auto& f : req.Files) {
    if (!protocol::IsMarkdown(f.Path)) {
      resp.Unsupported.push_back(protocol::UnsupportedFile{f.Path, std::string(kUnsupportedType)});
      continue;
    }
    DocumentInput doc{&f, platform::Sha256Hex(f.Content)};
    contents.push_back(BlobStore::Content{doc.hash, f.Content});
    docs.push_back(std::move(doc));
  }
  REPLY_TRY(b_.blobs->PutMissing(contents));

  REPLY_ASSIGN(Session s, b_.storage->Begin());
  ProjectScope scope(s, b_);
  REPLY_ADMIT(admitted, scope, account, req.ProjectID, claim, covered, req.Folders);
  const ProjectAccess* access = &admitted.access;
  const Project* project = &access->project;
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
    // A garbage collection may have taken an unreferenced blob of this content since.
    REPLY_TRY(b_.blobs->PutIfMissing(doc.hash, f.Content));
    REPLY_ASSIGN(std::string path, PortablePath(s, project->id, f.Path, &resp.Renamed));
    if (auto refused = Outside(*access, path)) return *refused;
    REPLY_ASSIGN(auto cur, s.FileByPath(project->id, path));
    if (!cur || cur->kind != EntryKind::kFile) {
      FileRow row = cur ? *cur : NewFileRow(project->id, path);
      row.path = path;
      REPLY_TRY(store(row, !cur, doc.hash, size));
      resp.Stored.push_back(protocol::StoredFile{path, row.id});
      ++resp.Uploaded;
      continue;
    }
    resp.Stored.push_back(protocol::StoredFile{path, cur->id});
    ++resp.Uploaded;
    if (cur->hash == doc.hash) continue;  // equal content: nothing new
    if (!f.BaseHash.empty() && f.BaseHash == cur->hash) {
      REPLY_TRY(store(*cur, false, doc.hash, size));
      continue;
    }
    // Both sides changed since the base the client declares.
    bool base_known = false;
    if (!f.BaseHash.empty()) {
      REPLY_ASSIGN(base_known, b_.blobs->Has(f.BaseHash));
    }
    if (base_known) {
      REPLY_ASSIGN(std::string base, b_.blobs->Read(f.BaseHash));
      REPLY_ASSIGN(std::string theirs, b_.blobs->Read(cur->hash));
      MergeResult merged = Merge3(base, theirs, f.Content);
      std::string merged_hash = platform::Sha256Hex(merged.text);
      if (merged.clashed) REPLY_TRY(s.MarkLatestForReview(cur->id));
      if (merged_hash != cur->hash) {
        REPLY_TRY(b_.blobs->PutIfMissing(merged_hash, merged.text));
        REPLY_TRY(store(*cur, false, merged_hash, static_cast<int64_t>(merged.text.size())));
      }
      resp.Reconciled.push_back(protocol::ReconciledFile{
          f.Path, std::string(merged.clashed ? protocol::kResolutionConflict : protocol::kResolutionMerged),
          merged_hash, merged.text});
      continue;
    }
    // No base to merge against: the upload wins and the server's copy waits for review.
    REPLY_TRY(s.MarkLatestForReview(cur->id));
    REPLY_TRY(store(*cur, false, doc.hash, size));
    resp.Reconciled.push_back(
        protocol::ReconciledFile{f.Path, std::string(protocol::kResolutionConflict), doc.hash, std::nullopt});
  }

  for (const protocol::TombstoneItem& t : req.Tombstones) {
    REPLY_ASSIGN(auto cur, s.FileByPath(project->id, t.Path));
    std::string reason = t.Reason.empty() ? "rejected" : t.Reason;
    if (cur && cur->kind == EntryKind::kTombstone && cur->hash == t.Hash && cur->rejection_reason == reason)
      continue;
    // A record hides the content it replaces, so that content waits for review.
    if (cur && cur->kind == EntryKind::kFile) REPLY_TRY(s.MarkLatestForReview(cur->id));
    FileRow row = cur ? *cur : NewFileRow(project->id, t.Path);
    row.path = t.Path;
    row.kind = EntryKind::kTombstone;
    row.hash = t.Hash;
    row.size = t.Size;
    row.rejection_reason = reason;
    REPLY_TRY(cur ? s.UpdateFile(row, now) : s.InsertFile(row, now));
    changed = true;
  }

  for (const std::string& wanted : req.Folders) {
    REPLY_ASSIGN(std::string folder, PortablePath(s, project->id, wanted, &resp.Renamed));
    if (!access->Sees(folder)) return *Outside(*access, folder);
    REPLY_ASSIGN(auto cur, s.FileByPath(project->id, folder));
    if (cur) continue;
    FileRow row{NewId(), project->id, folder, EntryKind::kFolder, FolderHash(), 0, "", 0, 0};
    REPLY_TRY(s.InsertFile(row, now));
    changed = true;
  }

  REPLY_ASSIGN(resp.Rewritten, scope.CommitWrite(admitted, {.moved = resp.Renamed,
                                                            .device_id = req.DeviceID,
                                                            .changed = changed,
                                                            .release = req.Release}));
  return Ok(resp);
}

}  // namespace vq::server
