// Wire records of the service's sync API: the JSON bodies sent to and received from every
// "/api/sync/" endpoint, shared by the sync client (which writes requests and reads responses)
// and tomekeep-server (which does the opposite).
//
// Every record converts both ways with vq::Json (nlohmann::ordered_json):
//   - to_json (found by argument-dependent lookup, `Json j = record;`) writes keys in the record's
//     field order; fields marked "omitted when empty" are left out when they hold "", 0, false or
//     no elements; other lists with no elements are written as null unless the field says [].
//   - DecodeRecord plugs the record into the lenient decoding of base/json_decode.h: read it with
//     DecodeJson<DiffResponse>(json) or ParseJsonAs<DiffResponse>(body). Unknown keys are
//     ignored, keys match exactly or else case-insensitively, missing and null keys give zero
//     values, and a value of the wrong type is an error naming the field ("files[2].size:
//     expected integer, got string").
//   - Bodies go to and from text without a document in between through base/json_text.h:
//     EncodeJsonText(record) writes what Marshal(Json(record)) does, DecodeJsonText<T>(body)
//     reads what ParseJsonAs<T>(body) does. Both sides of the sync API use these.
// Both directions come from one list of fields per record in sync_wire.cpp (base/json_fields.h).
// Plain values; pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/json_decode.h"
#include "base/json_text.h"
#include "base/result.h"

namespace vq::protocol {

// Endpoint paths, relative to the API base address.
inline constexpr std::string_view kDiffPath = "/api/sync/diff";
inline constexpr std::string_view kAcquirePath = "/api/sync/acquire";
inline constexpr std::string_view kUploadBatchPath = "/api/sync/upload-batch";
inline constexpr std::string_view kUploadPath = "/api/sync/upload";
inline constexpr std::string_view kPresignUploadPath = "/api/sync/presign-upload";
inline constexpr std::string_view kFinalizeUploadPath = "/api/sync/finalize-upload";
inline constexpr std::string_view kDownloadPath = "/api/sync/download";
inline constexpr std::string_view kDeletePath = "/api/sync/delete";
inline constexpr std::string_view kMovePath = "/api/sync/move";
inline constexpr std::string_view kReleasePath = "/api/sync/release";
inline constexpr std::string_view kCheckPath = "/api/sync/check";  // ?projectId=<id>
inline constexpr std::string_view kProjectsPath = "/api/sync/projects";
inline constexpr std::string_view kDeleteProjectPath = "/api/sync/delete-project";

// Values the program gives meaning to.
inline constexpr std::string_view kTombstoneTooLarge = "too_large";    // TombstoneItem::Reason
inline constexpr std::string_view kStatusUnsupported = "unsupported";  // binary "status"
inline constexpr std::string_view kResolutionMerged = "merged";        // ReconciledFile::Resolution
inline constexpr std::string_view kResolutionConflict = "conflict";
inline constexpr std::string_view kContentTypeMarkdown = "markdown";  // DownloadFile::ContentType

// ---- Shared records ----

// One entry of the local scan; a Path ending in "/" is a folder.
struct FileEntry {
  std::string Path;
  std::string Hash;
  int64_t Size = 0;
  int64_t Mtime = 0;  // nanoseconds since the Unix epoch; omitted when 0
  bool operator==(const FileEntry&) const = default;
};

// A server version of a path this copy has already seen.
struct DeclaredBase {
  std::string Path;
  std::string ContentHash;
  bool operator==(const DeclaredBase&) const = default;
};

// One file the server holds; also the server half of the manifest cache.
struct ServerEntry {
  std::string ID;  // omitted when empty
  std::string Path;
  std::string Hash;             // "contentHash"
  int64_t Size = 0;             // "sizeBytes", omitted when 0
  std::string RejectionReason;  // omitted when empty; set when the server keeps only a record
  bool operator==(const ServerEntry&) const = default;
};

struct MoveItem {
  std::string From;
  std::string To;
  bool operator==(const MoveItem&) const = default;
};

// A markdown file whose links the server rewrote, with its full new text.
struct RewrittenFile {
  std::string Path;
  std::string Content;
  std::string ContentHash;
  bool operator==(const RewrittenFile&) const = default;
};

// The server's outcome for an uploaded document that had changed on both sides.
struct ReconciledFile {
  std::string Path;
  std::string Resolution;  // kResolutionMerged or kResolutionConflict
  std::string ContentHash;
  std::optional<std::string> Content;  // omitted when absent: the text replacing the local copy
  bool operator==(const ReconciledFile&) const = default;
};

struct ProjectOwner {
  std::string Slug;
  std::string Name;
  bool operator==(const ProjectOwner&) const = default;
};

// ---- POST /api/sync/diff ----

struct DiffRequest {
  std::string ProjectName;
  std::string ProjectID;            // omitted when empty
  std::vector<FileEntry> Files;     // always written; [] when empty
  std::vector<DeclaredBase> Bases;  // omitted when empty
  std::string Holder;               // omitted when empty; asks for the sync lock
  bool operator==(const DiffRequest&) const = default;
};

struct NeededFile {
  std::string Path;
  bool operator==(const NeededFile&) const = default;
};

// The diff's answer. Clients read its server list as records; the service writes it as it reads
// its database (DiffResponseText), with the same keys in the same order.
template <class ServerList>
struct BasicDiffResponse {
  std::string ProjectID;
  ServerList ServerFiles;
  std::vector<NeededFile> Needed;
  std::vector<std::string> Deleted;
  int64_t Unchanged = 0;
  bool Locked = false;
  std::string ExpiresAt;
  std::vector<std::string> Regions;
  std::vector<std::string> OutOfRegion;
  std::optional<ProjectOwner> Owner;  // null when absent
  std::string ProjectName;
  bool operator==(const BasicDiffResponse&) const = default;
};
using DiffResponse = BasicDiffResponse<std::vector<ServerEntry>>;
using DiffResponseText = BasicDiffResponse<EncodedJsonList>;

// ---- POST /api/sync/acquire ----

struct AcquireRequest {
  std::string ProjectName;
  std::string ProjectID;   // omitted when empty
  std::string Holder;      // omitted when empty
  bool RenewOnly = false;  // omitted when false
  bool operator==(const AcquireRequest&) const = default;
};

struct AcquireResponse {
  std::string ProjectID;
  std::string ExpiresAt;
  bool operator==(const AcquireResponse&) const = default;
};

// ---- POST /api/sync/upload-batch ----

struct BatchFileItem {
  std::string Path;
  std::string Hash;
  std::string Content;
  std::string BaseHash;        // omitted when empty
  bool KnownConflict = false;  // omitted when false
  bool operator==(const BatchFileItem&) const = default;
};

// A file the client will not upload, recorded so the server can show it.
struct TombstoneItem {
  std::string Path;
  std::string Hash;
  int64_t Size = 0;
  std::string Reason;
  bool operator==(const TombstoneItem&) const = default;
};

struct BatchUploadRequest {
  std::string ProjectID;
  std::vector<BatchFileItem> Files;       // always written; [] when empty
  std::string DeviceID;                   // omitted when empty
  std::vector<TombstoneItem> Tombstones;  // omitted when empty
  std::vector<std::string> Folders;       // omitted when empty
  bool Release = false;                   // omitted when false
  bool operator==(const BatchUploadRequest&) const = default;
};

struct UnsupportedFile {
  std::string Path;
  std::string Reason;
  bool operator==(const UnsupportedFile&) const = default;
};

struct StoredFile {
  std::string Path;
  std::string ID;
  bool operator==(const StoredFile&) const = default;
};

struct BatchUploadResponse {
  bool OK = false;
  int64_t Uploaded = 0;
  std::vector<UnsupportedFile> Unsupported;
  std::vector<StoredFile> Stored;
  std::vector<ReconciledFile> Reconciled;
  std::vector<MoveItem> Renamed;         // omitted when empty
  std::vector<RewrittenFile> Rewritten;  // omitted when empty
  bool operator==(const BatchUploadResponse&) const = default;
};

// ---- POST /api/sync/upload (multipart form) ----

// The text fields of the multipart upload; the file part ("file") travels beside them.
struct UploadForm {
  std::string ProjectID;
  std::string Path;
  std::string Hash;
  std::string BaseHash;
  std::string DeviceID;  // sent only together with BaseHash
  bool KnownConflict = false;
  bool Release = false;
  int64_t WidthPx = 0;  // sent only when both dimensions are > 0
  int64_t HeightPx = 0;
  bool operator==(const UploadForm&) const = default;
};

// The form's text fields as (name, value) in the order they are sent: "projectId", "path",
// "hash"; "baseHash" and "deviceId" when the base hash is set; "knownConflict" and "release" as
// "true" when set; "widthPx" and "heightPx" when both are positive.
std::vector<std::pair<std::string, std::string>> UploadFormFields(const UploadForm& form);

// Reads the form back from its fields (the server side); `field` returns "" for a missing one.
// Unparseable dimensions are an error.
template <class Lookup>
Result<UploadForm> ParseUploadForm(Lookup field);

// The answer to a binary upload and to its finalize step.
struct BinaryUploadResponse {
  bool OK = false;
  std::string Path;
  std::string ID;                        // omitted when empty
  std::string ContentHash;               // omitted when empty: the client keeps the hash it sent
  std::string Status;                    // omitted when empty; kStatusUnsupported when not stored
  std::string Reason;                    // omitted when empty
  int64_t Size = 0;                      // "sizeBytes", omitted when 0
  std::string Resolution;                // omitted when empty; kResolutionConflict when both sides changed
  std::vector<MoveItem> Renamed;         // omitted when empty
  std::vector<RewrittenFile> Rewritten;  // omitted when empty
  bool operator==(const BinaryUploadResponse&) const = default;
};

// ---- POST /api/sync/presign-upload ----

struct PresignUploadRequest {
  std::string ProjectID;
  std::string Path;
  std::string Hash;
  int64_t Size = 0;      // "sizeBytes", always written
  bool Release = false;  // omitted when false
  bool operator==(const PresignUploadRequest&) const = default;
};

struct PresignUploadResponse {
  bool OK = false;
  std::string Status;
  std::string Reason;
  std::string UploadURL;  // absolute, or relative to the API base address when it starts with "/"
  std::string UploadID;
  int64_t Size = 0;              // "sizeBytes"
  std::optional<int64_t> Limit;  // omitted when absent
  bool operator==(const PresignUploadResponse&) const = default;
};

// ---- POST /api/sync/finalize-upload (answered with BinaryUploadResponse) ----

struct FinalizeUploadRequest {
  std::string ProjectID;
  std::string Path;
  std::string UploadID;
  int64_t WidthPx = 0;         // omitted when 0
  int64_t HeightPx = 0;        // omitted when 0
  bool Release = false;        // omitted when false
  std::string BaseHash;        // omitted when empty
  std::string DeviceID;        // omitted when empty
  bool KnownConflict = false;  // omitted when false
  bool operator==(const FinalizeUploadRequest&) const = default;
};

// ---- POST /api/sync/download ----

struct DownloadRequest {
  std::string ProjectID;
  std::vector<std::string> Paths;  // files only
  bool Release = false;            // omitted when false
  std::string DeviceID;            // omitted when empty
  bool operator==(const DownloadRequest&) const = default;
};

struct DownloadFile {
  std::string Path;
  std::string ContentHash;
  std::string ContentType;  // kContentTypeMarkdown: text in Content; otherwise fetch BlobURL
  std::string Content;      // omitted when empty
  std::string BlobURL;      // omitted when empty
  int64_t Size = 0;         // "sizeBytes", always written
  bool operator==(const DownloadFile&) const = default;
};

struct DownloadResponse {
  std::vector<DownloadFile> Files;
  bool operator==(const DownloadResponse&) const = default;
};

// ---- POST /api/sync/delete ----

struct DeleteRequest {
  std::string ProjectID;
  std::vector<std::string> Paths;
  std::map<std::string, std::string> ExpectedHashes;  // path -> hash; omitted when empty
  bool Release = false;                               // omitted when false
  bool operator==(const DeleteRequest&) const = default;
};

struct DeleteResponse {
  bool OK = false;
  int64_t Deleted = 0;
  std::vector<std::string> Skipped;  // omitted when empty
  bool operator==(const DeleteResponse&) const = default;
};

// ---- POST /api/sync/move ----

struct MoveRequest {
  std::string ProjectID;
  std::vector<MoveItem> Moves;
  bool Release = false;  // omitted when false
  bool operator==(const MoveRequest&) const = default;
};

struct MoveResponse {
  std::vector<RewrittenFile> Rewritten;
  bool operator==(const MoveResponse&) const = default;
};

// ---- POST /api/sync/release ----

struct ReleaseRequest {
  std::string ProjectID;
  bool operator==(const ReleaseRequest&) const = default;
};

// The client discards this answer; the server sends {"ok": true}.
struct ReleaseResponse {
  bool OK = false;
  bool operator==(const ReleaseResponse&) const = default;
};

// ---- GET /api/sync/check?projectId=<id> ----

struct CheckResponse {
  std::string UpdatedAt;  // an opaque value, compared for change
  bool operator==(const CheckResponse&) const = default;
};

// ---- GET /api/sync/projects ----

struct RemoteProject {
  std::string ID;
  std::string Name;
  std::string UpdatedAt;
  bool operator==(const RemoteProject&) const = default;
};

struct SharedProject {
  std::string ProjectID;
  std::string ProjectName;
  std::string Ref;  // "@owner/project"
  ProjectOwner Owner;
  std::vector<std::string> Regions;  // "" means the whole project
  std::string UpdatedAt;
  bool operator==(const SharedProject&) const = default;
};

struct ListProjectsResponse {
  std::vector<RemoteProject> Projects;
  std::vector<SharedProject> Shared;  // omitted when empty
  bool operator==(const ListProjectsResponse&) const = default;
};

// ---- POST /api/sync/delete-project ----

struct DeleteProjectRequest {
  std::string ProjectName;
  bool operator==(const DeleteProjectRequest&) const = default;
};

// The client discards this answer; the server sends {"ok": true}.
struct DeleteProjectResponse {
  bool OK = false;
  bool operator==(const DeleteProjectResponse&) const = default;
};

// ---- JSON conversions ----

#define VQ_SYNC_WIRE_RECORD(T)                    \
  void to_json(Json& j, const T& v);              \
  void DecodeRecord(JsonDecoder& in, const Json& j, T& v); \
  void WriteJsonText(JsonTextWriter& w, const T& v); \
  bool ReadJsonText(JsonTextReader& in, T& v);
VQ_SYNC_WIRE_RECORD(FileEntry)
VQ_SYNC_WIRE_RECORD(DeclaredBase)
VQ_SYNC_WIRE_RECORD(ServerEntry)
VQ_SYNC_WIRE_RECORD(MoveItem)
VQ_SYNC_WIRE_RECORD(RewrittenFile)
VQ_SYNC_WIRE_RECORD(ReconciledFile)
VQ_SYNC_WIRE_RECORD(ProjectOwner)
VQ_SYNC_WIRE_RECORD(DiffRequest)
VQ_SYNC_WIRE_RECORD(NeededFile)
VQ_SYNC_WIRE_RECORD(DiffResponse)
void WriteJsonText(JsonTextWriter& w, const DiffResponseText& v);
VQ_SYNC_WIRE_RECORD(AcquireRequest)
VQ_SYNC_WIRE_RECORD(AcquireResponse)
VQ_SYNC_WIRE_RECORD(BatchFileItem)
VQ_SYNC_WIRE_RECORD(TombstoneItem)
VQ_SYNC_WIRE_RECORD(BatchUploadRequest)
VQ_SYNC_WIRE_RECORD(UnsupportedFile)
VQ_SYNC_WIRE_RECORD(StoredFile)
VQ_SYNC_WIRE_RECORD(BatchUploadResponse)
VQ_SYNC_WIRE_RECORD(BinaryUploadResponse)
VQ_SYNC_WIRE_RECORD(PresignUploadRequest)
VQ_SYNC_WIRE_RECORD(PresignUploadResponse)
VQ_SYNC_WIRE_RECORD(FinalizeUploadRequest)
VQ_SYNC_WIRE_RECORD(DownloadRequest)
VQ_SYNC_WIRE_RECORD(DownloadFile)
VQ_SYNC_WIRE_RECORD(DownloadResponse)
VQ_SYNC_WIRE_RECORD(DeleteRequest)
VQ_SYNC_WIRE_RECORD(DeleteResponse)
VQ_SYNC_WIRE_RECORD(MoveRequest)
VQ_SYNC_WIRE_RECORD(MoveResponse)
VQ_SYNC_WIRE_RECORD(ReleaseRequest)
VQ_SYNC_WIRE_RECORD(ReleaseResponse)
VQ_SYNC_WIRE_RECORD(CheckResponse)
VQ_SYNC_WIRE_RECORD(RemoteProject)
VQ_SYNC_WIRE_RECORD(SharedProject)
VQ_SYNC_WIRE_RECORD(ListProjectsResponse)
VQ_SYNC_WIRE_RECORD(DeleteProjectRequest)
VQ_SYNC_WIRE_RECORD(DeleteProjectResponse)
#undef VQ_SYNC_WIRE_RECORD

// About the length of the record as JSON text, for EncodeJsonText's size_hint: the two bodies
// that grow with the project.
size_t TextSizeHint(const DiffRequest& req);
size_t TextSizeHint(const DiffResponse& resp);

// ---- Template definitions ----

Result<int64_t> ParseFormInteger(std::string_view name, std::string_view value);

template <class Lookup>
Result<UploadForm> ParseUploadForm(Lookup field) {
  UploadForm form;
  form.ProjectID = field("projectId");
  form.Path = field("path");
  form.Hash = field("hash");
  form.BaseHash = field("baseHash");
  form.DeviceID = field("deviceId");
  form.KnownConflict = std::string(field("knownConflict")) == "true";
  form.Release = std::string(field("release")) == "true";
  VQ_ASSIGN_OR_RETURN(form.WidthPx, ParseFormInteger("widthPx", field("widthPx")));
  VQ_ASSIGN_OR_RETURN(form.HeightPx, ParseFormInteger("heightPx", field("heightPx")));
  return form;
}

}  // namespace vq::protocol
