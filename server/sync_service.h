// The sync service's behaviour, independent of HTTP: one method per endpoint, taking the
// authenticated account and the decoded request record and giving an HTTP status with a JSON
// body. Accounts and API keys are managed here too.
//
// Semantics worth knowing:
//   - A project is created by the first full diff (one naming a holder) of an own project name;
//     probes (no holder) never create and never lock.
//   - One sync lock per project with a holder label and a fixed lifetime; an expired lock is
//     free. Any request with "release" releases it after it was processed.
//   - Uploads never make a server copy disappear unseen: content replaced without a matching
//     base stays in the version history, marked for review.
// Thread-safe: all state lives in Storage (serialised transactions) and the BlobStore.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "server/blob_store.h"
#include "server/clock.h"
#include "server/signer.h"
#include "server/storage.h"
#include "protocol/sync_wire.h"

namespace vq::server {

struct ServiceOptions {
  int64_t max_binary_bytes = 52'428'800;
  std::chrono::milliseconds lock_lifetime{60'000};
  std::chrono::seconds blob_url_lifetime{900};
  std::chrono::seconds upload_url_lifetime{3600};
  // Most active projects an account may own; 0 = no limit. A full diff that would create one
  // more is refused with 402 plan_required.
  int64_t plan_projects = 0;
};

struct Reply {
  int status = 200;
  Json body;
};

// A reply with {"error": message}.
Reply ErrorReply(int status, std::string message);

class SyncService {
 public:
  // Opens the database and blob store in `data_dir` (created 0700).
  static Result<std::unique_ptr<SyncService>> Open(const std::string& data_dir, const Clock& clock,
                                                   ServiceOptions options = {});

  // Accounts: each returns a new API key, which is stored only as its SHA-256 hash.
  Result<std::string> AddAccount(const std::string& email, const std::string& name);
  Result<std::string> IssueKey(const std::string& email);
  // The account an API key belongs to, or nothing.
  Result<std::optional<Account>> Authenticate(const std::string& api_key);

  Reply Diff(const Account& account, const protocol::DiffRequest& req);
  Reply Acquire(const Account& account, const protocol::AcquireRequest& req);
  Reply Release(const Account& account, const protocol::ReleaseRequest& req);
  Reply UploadBatch(const Account& account, const protocol::BatchUploadRequest& req);
  // The multipart upload, with the file's bytes in memory (at most a few MiB).
  Reply UploadBinary(const Account& account, const protocol::UploadForm& form, std::string_view content);
  Reply PresignUpload(const Account& account, const protocol::PresignUploadRequest& req);
  Reply FinalizeUpload(const Account& account, const protocol::FinalizeUploadRequest& req);
  // `base_url` is the address clients reach this service at, for the blob addresses.
  Reply Download(const Account& account, const protocol::DownloadRequest& req, const std::string& base_url);
  Reply Delete(const Account& account, const protocol::DeleteRequest& req);
  Reply Move(const Account& account, const protocol::MoveRequest& req);
  Reply Check(const Account& account, const std::string& project_id);
  Reply ListProjects(const Account& account);
  Reply DeleteProject(const Account& account, const protocol::DeleteProjectRequest& req);

  // The storage side of a presigned upload: Reserve checks the address's token and gives the
  // most bytes the body may hold; Receive records the blob the body became.
  Result<int64_t> ReserveUpload(const std::string& upload_id, const std::string& token);
  Reply ReceiveUpload(const std::string& upload_id, const BlobInfo& blob);

  // The signed, time-limited download address of a stored blob, relative to the address clients
  // reach this service at: "/storage/blobs/<hash>?expires=...&sig=...".
  std::string BlobAddress(const std::string& hash) const;
  // The blob file behind a signed download address, or an error when the signature is wrong or
  // expired.
  Result<std::string> SignedBlobPath(const std::string& hash, const std::string& expires,
                                     const std::string& signature);

  BlobStore& blobs() { return *blobs_; }
  Storage& storage() { return *storage_; }
  const ServiceOptions& options() const { return options_; }
  const Clock& clock() const { return clock_; }

 private:
  SyncService(std::unique_ptr<Storage> storage, std::unique_ptr<BlobStore> blobs, const Clock& clock,
              ServiceOptions options, std::string secret);

  struct BinaryInput;
  Reply StoreBinary(const Account& account, const BinaryInput& in);

  std::unique_ptr<Storage> storage_;
  std::unique_ptr<BlobStore> blobs_;
  const Clock& clock_;
  ServiceOptions options_;
  Signer signer_;
};

}  // namespace vq::server
