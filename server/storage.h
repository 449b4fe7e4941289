// The service's records in SQLite: accounts, hashed API keys, projects, live file entries
// (files, folder entries and tombstones with stable ids), the version history of every file,
// sync locks, pending large uploads and settings. File contents live in the BlobStore.
//
// Thread-safety: Storage owns one connection; Begin() serialises all work on it behind a mutex
// and opens a write transaction (BEGIN IMMEDIATE), so every request's reads and writes are one
// atomic step and concurrent requests cannot lose each other's updates. A Session is used by
// the thread that began it and must not outlive the Storage.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "server/sqlite.h"

namespace vq::server {

struct Account {
  int64_t id = 0;
  std::string email;
  std::string slug;
  std::string name;
};

// What became of a project. Only an active project syncs; the others keep their files (the
// owner may still delete them) and refuse every sync request.
enum class ProjectState { kActive = 0, kHandedOff = 1, kSuperseded = 2 };

struct Project {
  std::string id;
  int64_t account_id = 0;
  std::string name;
  int64_t updated_ns = 0;
  ProjectState state = ProjectState::kActive;
};

// A project shared with an account, with the folders granted ("" = the whole project).
struct SharedWith {
  Project project;
  std::vector<std::string> folders;
};

enum class EntryKind { kFile, kFolder, kTombstone };

struct FileRow {
  std::string id;
  std::string project_id;
  std::string path;
  EntryKind kind = EntryKind::kFile;
  std::string hash;
  int64_t size = 0;
  std::string rejection_reason;
  int64_t width = 0;
  int64_t height = 0;
};

// One live entry as the diff reads it: views into the storage's row, valid only during the call
// that hands it over.
struct EntryView {
  std::string_view id;
  std::string_view path;
  std::string_view path_key;  // the path in lower case (client_path.h's PathKey)
  EntryKind kind = EntryKind::kFile;
  std::string_view hash;
  int64_t size = 0;
  std::string_view rejection_reason;
};

struct VersionRow {
  int64_t id = 0;
  std::string file_id;
  std::string path;
  std::string hash;
  int64_t size = 0;
  std::string device_id;
  int64_t created_ns = 0;
  bool needs_review = false;
};

// One file that has versions in a project: how many, the newest, and where the file lives now
// (nothing when no live entry has its id: the file was deleted).
struct FileVersionSummary {
  std::string file_id;
  int64_t version_count = 0;
  int64_t newest_version_id = 0;
  int64_t newest_ns = 0;
  std::string newest_path;
  std::optional<std::string> live_path;
};

// The versions a path's history lists, as VersionsAtPath reads them.
struct PathVersions {
  std::vector<VersionRow> versions;  // newest first, cut to the limit
  int64_t total = 0;                 // how many there are without the limit
  bool held = false;  // a live entry (a file or a refused file's record) holds the path; read only
                      // when some version is listed
};

struct LockRow {
  std::string holder;
  int64_t expires_ms = 0;
  std::string token_hash;  // SHA-256 of the sync token it was taken with; "" when taken without one
};

enum class UploadState { kReserved, kReceived, kFinalized };

struct UploadRow {
  std::string id;
  std::string project_id;
  std::string path;
  std::string hash;  // declared by the client
  int64_t size = 0;  // declared by the client
  std::string token_hash;
  int64_t expires_ms = 0;
  UploadState state = UploadState::kReserved;
  std::string stored_hash;  // of the bytes received
  int64_t stored_size = 0;
};

class Storage;

class Session {
 public:
  Session(Session&&) = default;
  Error Commit();

  // Accounts and keys.
  Result<Account> CreateAccount(const std::string& email, const std::string& name, int64_t now_ns);
  Result<std::optional<Account>> AccountByEmail(const std::string& email);
  Result<std::optional<Account>> AccountById(int64_t id);
  Result<std::optional<Account>> AccountByKeyHash(const std::string& key_hash);
  Result<std::optional<Account>> AccountBySlug(const std::string& slug);
  Error AddKey(int64_t account_id, const std::string& key_hash, int64_t now_ns);
  // The account's stored password hash (see server/password_hash.h), "" when it has none.
  Result<std::string> PasswordHash(int64_t account_id);
  Error SetPasswordHash(int64_t account_id, const std::string& hash);

  // Projects.
  Result<std::optional<Project>> ProjectById(const std::string& id);
  Result<std::optional<Project>> ProjectByName(int64_t account_id, const std::string& name);
  Result<Project> CreateProject(int64_t account_id, const std::string& name, int64_t now_ns);
  Result<std::vector<Project>> ListProjects(int64_t account_id);
  Error DeleteProject(const std::string& id);
  // Marks a change: the project's updatedAt moves forward, by at least one nanosecond.
  Error TouchProject(const std::string& id, int64_t now_ns);
  Error SetProjectState(const std::string& id, ProjectState state);
  Result<int64_t> CountActiveProjects(int64_t account_id);

  // Shares: folders of a project granted to another account. Folders are compared without
  // regard to letter case; "" grants the whole project.
  Error AddShare(const std::string& project_id, int64_t grantee_id, const std::string& folder);
  // Removes the grants of these folders, or every grant of the grantee when `folders` is
  // empty; returns how many were removed.
  Result<int64_t> RemoveShares(const std::string& project_id, int64_t grantee_id,
                               const std::vector<std::string>& folders);
  // The folders granted, in byte order of their lower-cased spelling.
  Result<std::vector<std::string>> SharedFolders(const std::string& project_id, int64_t grantee_id);
  // Every project with at least one grant to the account, by owner and project name.
  Result<std::vector<SharedWith>> SharedWithAccount(int64_t grantee_id);

  // Live entries, ordered by their lower-cased paths.
  Result<std::vector<FileRow>> ListFiles(const std::string& project_id);
  // Calls `visit` with each live entry, ordered by lower-cased path, without copying it: one
  // query for the whole project. An error of `visit` stops the walk and is returned.
  Error VisitEntries(const std::string& project_id, const std::function<Error(const EntryView&)>& visit);
  Result<std::optional<FileRow>> FileByPath(const std::string& project_id, const std::string& path);
  // The entries under a folder path (ending in "/"), its own entry included, in any letter case.
  Result<std::vector<FileRow>> FilesUnder(const std::string& project_id, const std::string& folder_path);
  Error InsertFile(const FileRow& row, int64_t now_ns);
  Error UpdateFile(const FileRow& row, int64_t now_ns);
  Error DeleteFile(const std::string& id);
  // Lower-cased paths that held files once and hold nothing now.
  Result<std::unordered_set<std::string>> DeletedPathKeys(const std::string& project_id);

  // Version history.
  Error AddVersion(const FileRow& file, const std::string& device_id, int64_t now_ns);
  // Marks the newest version of the file as a copy someone should review.
  Error MarkLatestForReview(const std::string& file_id);
  Result<std::vector<VersionRow>> Versions(const std::string& file_id);

  // History queries.
  Result<std::optional<FileRow>> FileById(const std::string& id);
  // Every file of the project that has versions, live or deleted, in no particular order.
  Result<std::vector<FileVersionSummary>> VersionSummaries(const std::string& project_id);
  // The history of `path` (any letter case), in one indexed query: the versions of the entry that
  // holds it now, newest first, then those of every file with no live entry whose newest version
  // was stored there, newest first; at most `limit` of them.
  Result<PathVersions> VersionsAtPath(const std::string& project_id, const std::string& path, int64_t limit);
  // The version with this id when it belongs to the project.
  Result<std::optional<VersionRow>> VersionInProject(const std::string& project_id, int64_t version_id);

  // Sync locks.
  Result<std::optional<LockRow>> GetLock(const std::string& project_id);
  Error PutLock(const std::string& project_id, const LockRow& lock);
  Error DeleteLock(const std::string& project_id);

  // Large uploads.
  Error InsertUpload(const UploadRow& row);
  Result<std::optional<UploadRow>> GetUpload(const std::string& id);
  Error UpdateUpload(const UploadRow& row);
  // Drops the uploads whose addresses expired before `expires_ms`, finalized or not; returns how
  // many.
  Result<int64_t> DeleteUploadsExpiredBefore(int64_t expires_ms);

  // Blobs: the hashes of every content some record still refers to (a version, a live entry,
  // an upload received and not yet finalized).
  Result<std::unordered_set<std::string>> ReferencedBlobs();

  Result<std::optional<std::string>> GetSetting(const std::string& key);
  Error PutSetting(const std::string& key, const std::string& value);

 private:
  friend class Storage;
  Session(std::unique_lock<std::mutex> lock, Db& db, std::unique_ptr<Transaction> tx)
      : lock_(std::move(lock)), db_(&db), tx_(std::move(tx)) {}
  std::unique_lock<std::mutex> lock_;
  Db* db_;
  std::unique_ptr<Transaction> tx_;
};

class Storage {
 public:
  // Opens (creating) the database at `path` and brings its schema up to date.
  static Result<std::unique_ptr<Storage>> Open(const std::string& path);
  Result<Session> Begin();

 private:
  explicit Storage(std::unique_ptr<Db> db) : db_(std::move(db)) {}
  std::mutex mu_;
  std::unique_ptr<Db> db_;
};

// A new random identifier of `bytes` random bytes, lower-case hexadecimal (URL-safe).
std::string NewId(size_t bytes = 12);

}  // namespace vq::server
