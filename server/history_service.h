// The history endpoints' behaviour, independent of HTTP: the versions of one file, the files of
// a project (or of a folder) that have history, and the content of one version. Every version
// the service ever stored is listed, also those kept for review after a conflict and those of
// files deleted since; versions belong to a file, so a file keeps its history across moves.
//
// Decisions a caller can see:
//   - An unknown path, and a path the caller may not see, give an empty list (not an error), as
//     a file that was never synced has no history.
//   - A path with no live file shows the deleted file whose newest version was there, marked
//     "deleted"; a file that moved away is found under its new path only.
//   - `limit` absent means 20; it must otherwise be a whole number of at least 1.
//   - Any version the caller cannot fetch (unknown id, another project, outside the caller's
//     folders) is 404 "version not found".
// Thread-safe: all state lives in the backend's Storage and BlobStore.
#pragma once

#include <optional>
#include <string>

#include "protocol/history_wire.h"
#include "server/download_service.h"
#include "server/reply.h"
#include "server/service_backend.h"
#include "server/storage.h"

namespace vq::server {

// The query of "/api/sync/history", as sent.
struct HistoryQuery {
  std::string project_name;
  std::string path;                  // one file's history when not empty
  std::string path_prefix;           // for the project listing; a folder prefix ends in "/"
  std::optional<std::string> limit;  // absent when not sent
};

// The answer to a version fetch and to a listing names stored versions by this source.
inline constexpr std::string_view kVersionSource = "versions";

inline constexpr int64_t kDefaultHistoryLimit = 20;

class HistoryService {
 public:
  // Binaries' addresses are signed by `downloads`.
  HistoryService(ServiceBackend& backend, const DownloadService& downloads) : b_(backend), downloads_(downloads) {}

  // GET /api/sync/history: a FileHistoryResponse when the query names a path, else a
  // ProjectHistoryResponse. 404 "Project not found" for a project the caller cannot reach.
  Reply History(const Account& account, const HistoryQuery& query);
  // POST /api/sync/version: a VersionContent; text inline, binaries as a relative signed address.
  Reply Version(const Account& account, const protocol::VersionRequest& req);

 private:
  ServiceBackend& b_;
  const DownloadService& downloads_;
};

}  // namespace vq::server
