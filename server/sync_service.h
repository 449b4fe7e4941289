// The whole service behind the HTTP routes, independent of HTTP: the backend opened on a data
// folder (storage, blobs, clock, signer, options) and one service per concern over it, each with
// one method per endpoint taking the authenticated account and the decoded request record and
// giving a Reply.
// Thread-safe: every service keeps its state in the shared backend.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "server/account_service.h"
#include "server/binary_service.h"
#include "server/diff_service.h"
#include "server/document_service.h"
#include "server/download_service.h"
#include "server/history_service.h"
#include "server/lock_service.h"
#include "server/move_delete_service.h"
#include "server/project_service.h"
#include "server/reply.h"
#include "server/service_backend.h"

namespace vq::server {

class SyncService {
 public:
  // Opens the database and blob store in `data_dir` (created 0700).
  static Result<std::unique_ptr<SyncService>> Open(const std::string& data_dir, const Clock& clock,
                                                   ServiceOptions options = {});

  AccountService& accounts() { return accounts_; }
  DiffService& diffs() { return diffs_; }
  LockService& locks() { return locks_; }
  DocumentService& documents() { return documents_; }
  BinaryService& binaries() { return binaries_; }
  DownloadService& downloads() { return downloads_; }
  MoveDeleteService& moves() { return moves_; }
  ProjectService& projects() { return projects_; }
  HistoryService& history() { return history_; }

  // Shorthands of accounts() for the command line and the sign-in page.
  Result<std::string> AddAccount(const std::string& email, const std::string& name) {
    return accounts_.AddAccount(email, name);
  }
  Result<std::string> IssueKey(const std::string& email) { return accounts_.IssueKey(email); }
  Result<std::optional<Account>> Authenticate(const std::string& api_key) {
    return accounts_.Authenticate(api_key);
  }

  ServiceBackend& backend() { return *backend_; }
  BlobStore& blobs() { return *backend_->blobs; }
  Storage& storage() { return *backend_->storage; }
  const ServiceOptions& options() const { return backend_->options; }
  const Clock& clock() const { return backend_->clock; }

 private:
  explicit SyncService(std::unique_ptr<ServiceBackend> backend);

  std::unique_ptr<ServiceBackend> backend_;
  AccountService accounts_;
  DiffService diffs_;
  LockService locks_;
  DocumentService documents_;
  BinaryService binaries_;
  DownloadService downloads_;
  MoveDeleteService moves_;
  ProjectService projects_;
  HistoryService history_;
};

}  // namespace vq::server
