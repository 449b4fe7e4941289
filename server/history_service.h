// The history endpoints' behaviour, independent of HTTP: the versions kept at one path, the paths of
// a project (or of a folder) that have history, and the content of one version. Every version
// the service ever stored is listed, also those kept for review after a conflict and those of
// files deleted since; versions belong to a file, so a file keeps its history across moves.
//
// Decisions a caller can see:
//   - An unknown path, and a path the caller may not see, give an empty list (not an error), as
//     a file that was never synced has no history.
//   - A path's history lists every file that belongs there: the entry that holds the path now,
//     and each deleted file whose newest version was stored there (a file deleted and made anew,
//     a conflict's losing copy whose file went away since). The holder's versions come first,
//     newest first, so the first entry is what the path holds now; then the deleted files'
//     versions, newest first. Numbers run from 1 (the last entry) to the total (the first), over
//     the whole list, also when `limit` cuts it.
//   - "deleted" is true only when no live entry holds the path now.
//   - A file that moved away belongs to its new path only: its versions stored here are listed
//     there, once, and a path it merely passed through does not show it. Every version is thus
//     listed under exactly one path, and the project listing has one row per such path, counting
//     what that path's history lists. A move stores no version, so a file moved and then deleted
//     without an edit in between belongs to the path it had before the move.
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
