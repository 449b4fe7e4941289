#include "server/history_service.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_map>

#include "base/text.h"
#include "server/client_path.h"
#include "server/clock.h"
#include "protocol/file_kinds.h"
#include "server/project_access.h"
#include "server/project_scope.h"

namespace vq::server {

namespace {

constexpr std::string_view kVersionNotFound = "version not found";

// The number of entries to answer with: absent or empty means the default; anything else must
// be a whole number of at least 1 (a number too large to hold means "all").
Result<int64_t> ParseLimit(const std::optional<std::string>& raw) {
  if (!raw || raw->empty()) return kDefaultHistoryLimit;
  const std::string& s = *raw;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (end != s.data() + s.size() || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    return Errorf("invalid limit {}: expected a whole number", Quote(s));
  }
  if (ec == std::errc::result_out_of_range) n = s[0] == '-' ? 0 : std::numeric_limits<int64_t>::max();
  if (n < 1) return Errorf("limit must be at least 1, not {}", s);
  return n;
}

// A version id as the listing hands it out: the decimal row id.
std::optional<int64_t> ParseVersionId(const std::string& s) {
  int64_t id = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), id);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || id < 1) return std::nullopt;
  return id;
}

protocol::VersionEntry EntryOf(const VersionRow& v, int64_t number) {
  return protocol::VersionEntry{number,
                               std::to_string(v.id),
                               v.path,
                               v.hash,
                               FormatTimestampNanos(v.created_ns),
                               v.size,
                               std::string(kVersionSource)};
}

Result<Reply> FileHistory(Session& s, const ProjectAccess& access, const std::string& path, int64_t limit) {
  protocol::FileHistoryResponse resp;
  resp.ProjectID = access.project.id;
  // Outside the caller's folders a path looks exactly like one that never existed.
  if (!access.Covers(path)) return Ok(resp);
  VQ_ASSIGN_OR_RETURN(PathVersions found, s.VersionsAtPath(access.project.id, path, limit));
  if (found.versions.empty()) return Ok(resp);
  resp.Deleted = !found.held;
  // Numbered from the oldest, listed from the newest; numbers stay absolute when cut.
  int64_t number = found.total;
  for (const VersionRow& v : found.versions) resp.Versions.push_back(EntryOf(v, number--));
  return Ok(resp);
}

Result<Reply> ProjectListing(Session& s, const ProjectAccess& access, const std::string& prefix, int64_t limit) {
  const std::string& project_id = access.project.id;
  VQ_ASSIGN_OR_RETURN(std::vector<FileVersionSummary> files, s.VersionSummaries(project_id));
  VQ_ASSIGN_OR_RETURN(std::vector<FileRow> live, s.ListFiles(project_id));
  std::unordered_map<std::string, std::string> live_paths;  // by PathKey
  for (FileRow& row : live) live_paths.emplace(PathKey(row.path), std::move(row.path));

  // One row per path whose history lists something: a file belongs where it lives, a deleted one
  // where its newest version was stored, so the row counts exactly what the path's history lists.
  struct Row {
    std::string path;
    int64_t version_count = 0;
    int64_t newest_version_id = 0;
    int64_t newest_ns = 0;
    bool held = false;
  };
  std::vector<Row> rows;
  std::unordered_map<std::string, size_t> row_at;  // by PathKey
  const std::string prefix_key = PathKey(prefix);
  for (const FileVersionSummary& f : files) {
    std::string key = PathKey(f.live_path ? *f.live_path : f.newest_path);
    if (!key.starts_with(prefix_key)) continue;
    auto [at, fresh] = row_at.emplace(key, rows.size());
    if (fresh) {
      auto holder = live_paths.find(key);
      const bool held = holder != live_paths.end();
      rows.push_back(Row{held ? holder->second : f.newest_path, 0, 0, 0, held});
    }
    Row& row = rows[at->second];
    row.version_count += f.version_count;
    if (f.newest_version_id > row.newest_version_id) {
      // A path no entry holds is spelt as its latest version spelt it.
      if (!row.held) row.path = f.newest_path;
      row.newest_version_id = f.newest_version_id;
      row.newest_ns = f.newest_ns;
    }
  }
  std::erase_if(rows, [&](const Row& row) { return !access.Covers(row.path); });

  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.newest_ns != b.newest_ns) return a.newest_ns > b.newest_ns;
    return a.newest_version_id > b.newest_version_id;
  });
  protocol::ProjectHistoryResponse resp;
  resp.ProjectID = project_id;
  for (const Row& row : rows) {
    if (static_cast<int64_t>(resp.Files.size()) >= limit) break;
    resp.Files.push_back(
        protocol::FileSummary{row.path, row.version_count, FormatTimestampNanos(row.newest_ns), !row.held});
  }
  return Ok(resp);
}

// Where a file is now: its live path, or for a deleted file the path of its newest version.
Result<std::string> CurrentPath(Session& s, const std::string& file_id) {
  VQ_ASSIGN_OR_RETURN(auto live, s.FileById(file_id));
  if (live) return live->path;
  VQ_ASSIGN_OR_RETURN(std::vector<VersionRow> versions, s.Versions(file_id));
  if (versions.empty()) return std::string();
  return versions.back().path;
}

}  // namespace

Reply HistoryService::History(const Account& account, const HistoryQuery& query) {
  auto limit = ParseLimit(query.limit);
  if (!limit.ok()) return ErrorReply(400, limit.error().message());
  if (!query.path.empty()) {
    if (Error err = CheckClientPath(query.path, PathKind::kFile); !err.ok()) return ErrorReply(400, err.message());
  } else if (!query.path_prefix.empty()) {
    if (Error err = CheckClientPath(query.path_prefix, PathKind::kEither); !err.ok()) {
      return ErrorReply(400, err.message());
    }
  }
  return Answer([&]() -> Result<Reply> {
    VQ_ASSIGN_OR_RETURN(Session s, b_.storage->Begin());
    VQ_ASSIGN_OR_RETURN(auto access, AccessByName(s, account, query.project_name));
    if (!access) return NotFound();
    if (!query.path.empty()) return FileHistory(s, *access, query.path, *limit);
    return ProjectListing(s, *access, query.path_prefix, *limit);
  }());
}

Reply HistoryService::Version(const Account& account, const protocol::VersionRequest& req) {
  const Reply not_found = ErrorReply(404, std::string(kVersionNotFound));
  std::optional<int64_t> id = ParseVersionId(req.VersionID);
  if (!id || (!req.Source.empty() && req.Source != kVersionSource)) return not_found;
  return Answer([&]() -> Result<Reply> {
    VersionRow version;
    {
      VQ_ASSIGN_OR_RETURN(Session s, b_.storage->Begin());
      VQ_ASSIGN_OR_RETURN(auto access, AccessById(s, account, req.ProjectID));
      if (!access) return not_found;
      VQ_ASSIGN_OR_RETURN(auto found, s.VersionInProject(access->project.id, *id));
      if (!found) return not_found;
      if (!access->IsOwner()) {
        VQ_ASSIGN_OR_RETURN(std::string where, CurrentPath(s, found->file_id));
        if (!access->Covers(where)) return not_found;
      }
      version = std::move(*found);
    }
    // The content is read once the storage is free for other requests.
    protocol::VersionContent content;
    content.Path = version.path;
    content.ContentHash = version.hash;
    content.SizeBytes = version.size;
    // Documents travel inline; anything else, as a download does, by its blob's address.
    if (protocol::IsMarkdown(version.path)) {
      content.ContentType = protocol::kContentTypeMarkdown;
      VQ_ASSIGN_OR_RETURN(content.Content, b_.blobs->Read(version.hash));
    } else {
      content.ContentType = protocol::kContentTypeBinary;
      content.BlobURL = downloads_.BlobAddress(version.hash);
    }
    return Ok(content);
  }());
}

}  // namespace vq::server
