/*
 * Opens one backend and builds every service on it, so that they all work on the same data. A
 * backend that fails to open ends Open with its error, before any service exists.
 */
#include "server/sync_service.h"

namespace vq::server {

// The members are built in the order the class declares them: the backend before the services that
// take it, and downloads_ before history_, which is given it.
SyncService::SyncService(std::unique_ptr<ServiceBackend> backend)
    : backend_(std::move(backend)),
      accounts_(*backend_),
      diffs_(*backend_),
      locks_(*backend_),
      documents_(*backend_),
      binaries_(*backend_),
      downloads_(*backend_),
      moves_(*backend_),
      projects_(*backend_),
      history_(*backend_, downloads_) {}

Result<std::unique_ptr<SyncService>> SyncService::Open(const std::string& data_dir, const Clock& clock,
                                                       ServiceOptions options) {
  VQ_ASSIGN_OR_RETURN(auto backend, ServiceBackend::Open(data_dir, clock, options));
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<SyncService>(new SyncService(std::move(backend)));
}

}  // namespace vq::server
