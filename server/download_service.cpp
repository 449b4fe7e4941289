/*
 * Answers a download request by checking the paths and the caller's access, then looking up each
 * file and sending markdown as text and anything else as a signed blob address. The address is
 * made and checked by two methods that share one signed text and one clock. Resolving it therefore
 * needs neither an account nor a storage session.
 */
#include "server/download_service.h"

#include <fmt/format.h>

#include "protocol/file_kinds.h"
#include "server/project_scope.h"
#include "server/stored_entry.h"

namespace vq::server {

Reply DownloadService::Download(const Account& account, std::string_view sync_token, const protocol::DownloadRequest& req,
                                const std::string& base_url) {
  if (Error err = CheckPaths(req.Paths, PathKind::kFile); !err.ok()) return BadRequest(err);
  REPLY_ASSIGN(Session s, b_.storage->Begin());
  ProjectScope scope(s, b_);
  REPLY_REACH(access, scope, account, req.ProjectID);
  const Project* project = &access->project;
  if (auto refused = OutsideAny(*access, req.Paths)) return *refused;
  // A read needs no lock; only its release flag must come from the lock's holder.
  SyncLock lock = scope.Lock(project->id, {req.DeviceID, sync_token});
  if (req.Release) {
    REPLY_ASSIGN(auto busy, lock.Refusal());
    if (busy) return *busy;
  }
  protocol::DownloadResponse resp;
  for (const std::string& path : req.Paths) {
    REPLY_ASSIGN(auto row, s.FileByPath(project->id, path));
    // A path with no row, or one that holds a folder, is left out without an error, so the answer
    // can list fewer files than were asked for.
    if (!row || row->kind != EntryKind::kFile) continue;
    protocol::DownloadFile f;
    f.Path = row->path;
    f.ContentHash = row->hash;
    f.Size = row->size;
    if (protocol::IsMarkdown(row->path)) {
      f.ContentType = protocol::kContentTypeMarkdown;
      REPLY_ASSIGN(f.Content, b_.blobs->Read(row->hash));
    } else {
      f.ContentType = protocol::BinaryContentType(row->path);
      f.BlobURL = base_url + BlobAddress(row->hash);
    }
    resp.Files.push_back(std::move(f));
  }
  // Comes after the loop so that a failed blob read returns with the lock still held.
  if (req.Release) REPLY_TRY(lock.Release());
  REPLY_TRY(s.Commit());
  return Ok(resp);
}

std::string DownloadService::BlobAddress(const std::string& hash) const {
  const int64_t expires = UnixMillis(b_.clock.Now()) / 1000 + b_.options.blob_url_lifetime.count();
  // SignedBlobPath rebuilds this text byte for byte; a change here must be made there too, or
  // every new address is refused.
  std::string sig = b_.signer.Sign(fmt::format("blob\n{}\n{}", hash, expires));
  return fmt::format("/storage/blobs/{}?expires={}&sig={}", hash, expires, sig);
}

Result<std::string> DownloadService::SignedBlobPath(const std::string& hash, const std::string& expires,
                                                    const std::string& signature) const {
  if (!IsContentHash(hash) || !b_.signer.Verify(fmt::format("blob\n{}\n{}", hash, expires), signature)) {
    return Errorf("invalid signature");
  }
  int64_t exp = 0;
  for (char c : expires) {
    // Tested before multiplying: at most 10^12 goes on, so the next value stays near 10^13, far
    // below the int64_t limit.
    if (c < '0' || c > '9' || exp > 1'000'000'000'000) return Errorf("invalid signature");
    exp = exp * 10 + (c - '0');
  }
  if (exp < UnixMillis(b_.clock.Now()) / 1000) return Errorf("address expired");
  return b_.blobs->PathOf(hash);
}

}  // namespace vq::server
