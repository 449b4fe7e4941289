#include "protocol/sync_wire.h"

#include <charconv>

#include "base/text.h"

namespace vq::protocol {

namespace {

// ---- Writing ----

template <class T>
void Put(Json& j, const char* key, const T& value) {
  j[key] = value;
}

void PutUnlessEmpty(Json& j, const char* key, const std::string& value) {
  if (!value.empty()) j[key] = value;
}
void PutUnlessEmpty(Json& j, const char* key, int64_t value) {
  if (value != 0) j[key] = value;
}
void PutUnlessEmpty(Json& j, const char* key, bool value) {
  if (value) j[key] = true;
}
template <class T>
void PutUnlessEmpty(Json& j, const char* key, const std::vector<T>& value) {
  if (!value.empty()) j[key] = value;
}
void PutUnlessEmpty(Json& j, const char* key, const std::map<std::string, std::string>& value) {
  if (!value.empty()) j[key] = value;
}

// A list with no elements as null.
template <class T>
void PutList(Json& j, const char* key, const std::vector<T>& value) {
  if (value.empty()) {
    j[key] = nullptr;
  } else {
    j[key] = value;
  }
}

// A list with no elements as [].
template <class T>
void PutArray(Json& j, const char* key, const std::vector<T>& value) {
  if (value.empty()) {
    j[key] = Json::array();
  } else {
    j[key] = value;
  }
}

}  // namespace

// ---- Shared records ----

void to_json(Json& j, const FileEntry& v) {
  j = Json::object();
  Put(j, "path", v.Path);
  Put(j, "hash", v.Hash);
  Put(j, "size", v.Size);
  PutUnlessEmpty(j, "mtime", v.Mtime);
}
void DecodeRecord(JsonDecoder& in, const Json& j, FileEntry& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "path", v.Path);
  in.Field(j, "hash", v.Hash);
  in.Field(j, "size", v.Size);
  in.Field(j, "mtime", v.Mtime);
}

void to_json(Json& j, const DeclaredBase& v) {
  j = Json::object();
  Put(j, "path", v.Path);
  Put(j, "contentHash", v.ContentHash);
}
void DecodeRecord(JsonDecoder& in, const Json& j, DeclaredBase& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "path", v.Path);
  in.Field(j, "contentHash", v.ContentHash);
}

void to_json(Json& j, const ServerEntry& v) {
  j = Json::object();
  PutUnlessEmpty(j, "id", v.ID);
  Put(j, "path", v.Path);
  Put(j, "contentHash", v.Hash);
  PutUnlessEmpty(j, "sizeBytes", v.Size);
  PutUnlessEmpty(j, "rejectionReason", v.RejectionReason);
}
void DecodeRecord(JsonDecoder& in, const Json& j, ServerEntry& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "id", v.ID);
  in.Field(j, "path", v.Path);
  in.Field(j, "contentHash", v.Hash);
  in.Field(j, "sizeBytes", v.Size);
  in.Field(j, "rejectionReason", v.RejectionReason);
}

void to_json(Json& j, const MoveItem& v) {
  j = Json::object();
  Put(j, "from", v.From);
  Put(j, "to", v.To);
}
void DecodeRecord(JsonDecoder& in, const Json& j, MoveItem& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "from", v.From);
  in.Field(j, "to", v.To);
}

void to_json(Json& j, const RewrittenFile& v) {
  j = Json::object();
  Put(j, "path", v.Path);
  Put(j, "content", v.Content);
  Put(j, "contentHash", v.ContentHash);
}
void DecodeRecord(JsonDecoder& in, const Json& j, RewrittenFile& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "path", v.Path);
  in.Field(j, "content", v.Content);
  in.Field(j, "contentHash", v.ContentHash);
}

void to_json(Json& j, const ReconciledFile& v) {
  j = Json::object();
  Put(j, "path", v.Path);
  Put(j, "resolution", v.Resolution);
  Put(j, "contentHash", v.ContentHash);
  if (v.Content) Put(j, "content", *v.Content);
}
void DecodeRecord(JsonDecoder& in, const Json& j, ReconciledFile& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "path", v.Path);
  in.Field(j, "resolution", v.Resolution);
  in.Field(j, "contentHash", v.ContentHash);
  in.Field(j, "content", v.Content);
}

void to_json(Json& j, const ProjectOwner& v) {
  j = Json::object();
  Put(j, "slug", v.Slug);
  Put(j, "name", v.Name);
}
void DecodeRecord(JsonDecoder& in, const Json& j, ProjectOwner& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "slug", v.Slug);
  in.Field(j, "name", v.Name);
}

// ---- Diff ----

void to_json(Json& j, const DiffRequest& v) {
  j = Json::object();
  Put(j, "projectName", v.ProjectName);
  PutUnlessEmpty(j, "projectId", v.ProjectID);
  PutArray(j, "files", v.Files);
  PutUnlessEmpty(j, "bases", v.Bases);
  PutUnlessEmpty(j, "holder", v.Holder);
}
void DecodeRecord(JsonDecoder& in, const Json& j, DiffRequest& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "projectName", v.ProjectName);
  in.Field(j, "projectId", v.ProjectID);
  in.Field(j, "files", v.Files);
  in.Field(j, "bases", v.Bases);
  in.Field(j, "holder", v.Holder);
}

void to_json(Json& j, const NeededFile& v) {
  j = Json::object();
  Put(j, "path", v.Path);
}
void DecodeRecord(JsonDecoder& in, const Json& j, NeededFile& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "path", v.Path);
}

void to_json(Json& j, const DiffResponse& v) {
  j = Json::object();
  Put(j, "projectId", v.ProjectID);
  PutList(j, "serverFiles", v.ServerFiles);
  PutList(j, "needed", v.Needed);
  PutList(j, "deleted", v.Deleted);
  Put(j, "unchanged", v.Unchanged);
  Put(j, "locked", v.Locked);
  Put(j, "expiresAt", v.ExpiresAt);
  PutList(j, "regions", v.Regions);
  PutList(j, "outOfRegion", v.OutOfRegion);
  if (v.Owner) {
    Put(j, "owner", *v.Owner);
  } else {
    j["owner"] = nullptr;
  }
  Put(j, "projectName", v.ProjectName);
}
void DecodeRecord(JsonDecoder& in, const Json& j, DiffResponse& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "projectId", v.ProjectID);
  in.Field(j, "serverFiles", v.ServerFiles);
  in.Field(j, "needed", v.Needed);
  in.Field(j, "deleted", v.Deleted);
  in.Field(j, "unchanged", v.Unchanged);
  in.Field(j, "locked", v.Locked);
  in.Field(j, "expiresAt", v.ExpiresAt);
  in.Field(j, "regions", v.Regions);
  in.Field(j, "outOfRegion", v.OutOfRegion);
  in.Field(j, "owner", v.Owner);
  in.Field(j, "projectName", v.ProjectName);
}

// ---- Acquire ----

void to_json(Json& j, const AcquireRequest& v) {
  j = Json::object();
  Put(j, "projectName", v.ProjectName);
  PutUnlessEmpty(j, "projectId", v.ProjectID);
  PutUnlessEmpty(j, "holder", v.Holder);
  PutUnlessEmpty(j, "renewOnly", v.RenewOnly);
}
void DecodeRecord(JsonDecoder& in, const Json& j, AcquireRequest& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "projectName", v.ProjectName);
  in.Field(j, "projectId", v.ProjectID);
  in.Field(j, "holder", v.Holder);
  in.Field(j, "renewOnly", v.RenewOnly);
}

void to_json(Json& j, const AcquireResponse& v) {
  j = Json::object();
  Put(j, "projectId", v.ProjectID);
  Put(j, "expiresAt", v.ExpiresAt);
}
void DecodeRecord(JsonDecoder& in, const Json& j, AcquireResponse& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "projectId", v.ProjectID);
  in.Field(j, "expiresAt", v.ExpiresAt);
}

// ---- Upload batch ----

void to_json(Json& j, const BatchFileItem& v) {
  j = Json::object();
  Put(j, "path", v.Path);
  Put(j, "hash", v.Hash);
  Put(j, "content", v.Content);
  PutUnlessEmpty(j, "baseHash", v.BaseHash);
  PutUnlessEmpty(j, "knownConflict", v.KnownConflict);
}
void DecodeRecord(JsonDecoder& in, const Json& j, BatchFileItem& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "path", v.Path);
  in.Field(j, "hash", v.Hash);
  in.Field(j, "content", v.Content);
  in.Field(j, "baseHash", v.BaseHash);
  in.Field(j, "knownConflict", v.KnownConflict);
}

void to_json(Json& j, const TombstoneItem& v) {
  j = Json::object();
  Put(j, "path", v.Path);
  Put(j, "hash", v.Hash);
  Put(j, "size", v.Size);
  Put(j, "reason", v.Reason);
}
void DecodeRecord(JsonDecoder& in, const Json& j, TombstoneItem& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "path", v.Path);
  in.Field(j, "hash", v.Hash);
  in.Field(j, "size", v.Size);
  in.Field(j, "reason", v.Reason);
}

void to_json(Json& j, const BatchUploadRequest& v) {
  j = Json::object();
  Put(j, "projectId", v.ProjectID);
  PutArray(j, "files", v.Files);
  PutUnlessEmpty(j, "deviceId", v.DeviceID);
  PutUnlessEmpty(j, "tombstones", v.Tombstones);
  PutUnlessEmpty(j, "folders", v.Folders);
  PutUnlessEmpty(j, "release", v.Release);
}
void DecodeRecord(JsonDecoder& in, const Json& j, BatchUploadRequest& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "projectId", v.ProjectID);
  in.Field(j, "files", v.Files);
  in.Field(j, "deviceId", v.DeviceID);
  in.Field(j, "tombstones", v.Tombstones);
  in.Field(j, "folders", v.Folders);
  in.Field(j, "release", v.Release);
}

void to_json(Json& j, const UnsupportedFile& v) {
  j = Json::object();
  Put(j, "path", v.Path);
  Put(j, "reason", v.Reason);
}
void DecodeRecord(JsonDecoder& in, const Json& j, UnsupportedFile& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "path", v.Path);
  in.Field(j, "reason", v.Reason);
}

void to_json(Json& j, const StoredFile& v) {
  j = Json::object();
  Put(j, "path", v.Path);
  Put(j, "id", v.ID);
}
void DecodeRecord(JsonDecoder& in, const Json& j, StoredFile& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "path", v.Path);
  in.Field(j, "id", v.ID);
}

void to_json(Json& j, const BatchUploadResponse& v) {
  j = Json::object();
  Put(j, "ok", v.OK);
  Put(j, "uploaded", v.Uploaded);
  PutList(j, "unsupported", v.Unsupported);
  PutList(j, "stored", v.Stored);
  PutList(j, "reconciled", v.Reconciled);
  PutUnlessEmpty(j, "renamed", v.Renamed);
  PutUnlessEmpty(j, "rewritten", v.Rewritten);
}
void DecodeRecord(JsonDecoder& in, const Json& j, BatchUploadResponse& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "ok", v.OK);
  in.Field(j, "uploaded", v.Uploaded);
  in.Field(j, "unsupported", v.Unsupported);
  in.Field(j, "stored", v.Stored);
  in.Field(j, "reconciled", v.Reconciled);
  in.Field(j, "renamed", v.Renamed);
  in.Field(j, "rewritten", v.Rewritten);
}

// ---- Binary upload ----

std::vector<std::pair<std::string, std::string>> UploadFormFields(const UploadForm& form) {
  std::vector<std::pair<std::string, std::string>> fields = {
      {"projectId", form.ProjectID}, {"path", form.Path}, {"hash", form.Hash}};
  if (!form.BaseHash.empty()) {
    fields.emplace_back("baseHash", form.BaseHash);
    fields.emplace_back("deviceId", form.DeviceID);
  }
  if (form.KnownConflict) fields.emplace_back("knownConflict", "true");
  if (form.Release) fields.emplace_back("release", "true");
  if (form.WidthPx > 0 && form.HeightPx > 0) {
    fields.emplace_back("widthPx", std::to_string(form.WidthPx));
    fields.emplace_back("heightPx", std::to_string(form.HeightPx));
  }
  return fields;
}

Result<int64_t> ParseFormInteger(std::string_view name, std::string_view value) {
  if (value.empty()) return int64_t{0};
  int64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size()) {
    return Errorf("invalid {} {}", name, Quote(value));
  }
  return n;
}

void to_json(Json& j, const BinaryUploadResponse& v) {
  j = Json::object();
  Put(j, "ok", v.OK);
  Put(j, "path", v.Path);
  PutUnlessEmpty(j, "id", v.ID);
  PutUnlessEmpty(j, "contentHash", v.ContentHash);
  PutUnlessEmpty(j, "status", v.Status);
  PutUnlessEmpty(j, "reason", v.Reason);
  PutUnlessEmpty(j, "sizeBytes", v.Size);
  PutUnlessEmpty(j, "resolution", v.Resolution);
  PutUnlessEmpty(j, "renamed", v.Renamed);
  PutUnlessEmpty(j, "rewritten", v.Rewritten);
}
void DecodeRecord(JsonDecoder& in, const Json& j, BinaryUploadResponse& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "ok", v.OK);
  in.Field(j, "path", v.Path);
  in.Field(j, "id", v.ID);
  in.Field(j, "contentHash", v.ContentHash);
  in.Field(j, "status", v.Status);
  in.Field(j, "reason", v.Reason);
  in.Field(j, "sizeBytes", v.Size);
  in.Field(j, "resolution", v.Resolution);
  in.Field(j, "renamed", v.Renamed);
  in.Field(j, "rewritten", v.Rewritten);
}

// ---- Presigned upload ----

void to_json(Json& j, const PresignUploadRequest& v) {
  j = Json::object();
  Put(j, "projectId", v.ProjectID);
  Put(j, "path", v.Path);
  Put(j, "hash", v.Hash);
  Put(j, "sizeBytes", v.Size);
  PutUnlessEmpty(j, "release", v.Release);
}
void DecodeRecord(JsonDecoder& in, const Json& j, PresignUploadRequest& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "projectId", v.ProjectID);
  in.Field(j, "path", v.Path);
  in.Field(j, "hash", v.Hash);
  in.Field(j, "sizeBytes", v.Size);
  in.Field(j, "release", v.Release);
}

void to_json(Json& j, const PresignUploadResponse& v) {
  j = Json::object();
  Put(j, "ok", v.OK);
  Put(j, "status", v.Status);
  Put(j, "reason", v.Reason);
  Put(j, "uploadUrl", v.UploadURL);
  Put(j, "uploadId", v.UploadID);
  Put(j, "sizeBytes", v.Size);
  if (v.Limit) Put(j, "limit", *v.Limit);
}
void DecodeRecord(JsonDecoder& in, const Json& j, PresignUploadResponse& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "ok", v.OK);
  in.Field(j, "status", v.Status);
  in.Field(j, "reason", v.Reason);
  in.Field(j, "uploadUrl", v.UploadURL);
  in.Field(j, "uploadId", v.UploadID);
  in.Field(j, "sizeBytes", v.Size);
  in.Field(j, "limit", v.Limit);
}

void to_json(Json& j, const FinalizeUploadRequest& v) {
  j = Json::object();
  Put(j, "projectId", v.ProjectID);
  Put(j, "path", v.Path);
  Put(j, "uploadId", v.UploadID);
  PutUnlessEmpty(j, "widthPx", v.WidthPx);
  PutUnlessEmpty(j, "heightPx", v.HeightPx);
  PutUnlessEmpty(j, "release", v.Release);
  PutUnlessEmpty(j, "baseHash", v.BaseHash);
  PutUnlessEmpty(j, "deviceId", v.DeviceID);
  PutUnlessEmpty(j, "knownConflict", v.KnownConflict);
}
void DecodeRecord(JsonDecoder& in, const Json& j, FinalizeUploadRequest& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "projectId", v.ProjectID);
  in.Field(j, "path", v.Path);
  in.Field(j, "uploadId", v.UploadID);
  in.Field(j, "widthPx", v.WidthPx);
  in.Field(j, "heightPx", v.HeightPx);
  in.Field(j, "release", v.Release);
  in.Field(j, "baseHash", v.BaseHash);
  in.Field(j, "deviceId", v.DeviceID);
  in.Field(j, "knownConflict", v.KnownConflict);
}

// ---- Download ----

void to_json(Json& j, const DownloadRequest& v) {
  j = Json::object();
  Put(j, "projectId", v.ProjectID);
  PutList(j, "paths", v.Paths);
  PutUnlessEmpty(j, "release", v.Release);
  PutUnlessEmpty(j, "deviceId", v.DeviceID);
}
void DecodeRecord(JsonDecoder& in, const Json& j, DownloadRequest& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "projectId", v.ProjectID);
  in.Field(j, "paths", v.Paths);
  in.Field(j, "release", v.Release);
  in.Field(j, "deviceId", v.DeviceID);
}

void to_json(Json& j, const DownloadFile& v) {
  j = Json::object();
  Put(j, "path", v.Path);
  Put(j, "contentHash", v.ContentHash);
  Put(j, "contentType", v.ContentType);
  PutUnlessEmpty(j, "content", v.Content);
  PutUnlessEmpty(j, "blobUrl", v.BlobURL);
  Put(j, "sizeBytes", v.Size);
}
void DecodeRecord(JsonDecoder& in, const Json& j, DownloadFile& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "path", v.Path);
  in.Field(j, "contentHash", v.ContentHash);
  in.Field(j, "contentType", v.ContentType);
  in.Field(j, "content", v.Content);
  in.Field(j, "blobUrl", v.BlobURL);
  in.Field(j, "sizeBytes", v.Size);
}

void to_json(Json& j, const DownloadResponse& v) {
  j = Json::object();
  PutList(j, "files", v.Files);
}
void DecodeRecord(JsonDecoder& in, const Json& j, DownloadResponse& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "files", v.Files);
}

// ---- Delete ----

void to_json(Json& j, const DeleteRequest& v) {
  j = Json::object();
  Put(j, "projectId", v.ProjectID);
  PutList(j, "paths", v.Paths);
  PutUnlessEmpty(j, "expectedHashes", v.ExpectedHashes);
  PutUnlessEmpty(j, "release", v.Release);
}
void DecodeRecord(JsonDecoder& in, const Json& j, DeleteRequest& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "projectId", v.ProjectID);
  in.Field(j, "paths", v.Paths);
  in.Field(j, "expectedHashes", v.ExpectedHashes);
  in.Field(j, "release", v.Release);
}

void to_json(Json& j, const DeleteResponse& v) {
  j = Json::object();
  Put(j, "ok", v.OK);
  Put(j, "deleted", v.Deleted);
  PutUnlessEmpty(j, "skipped", v.Skipped);
}
void DecodeRecord(JsonDecoder& in, const Json& j, DeleteResponse& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "ok", v.OK);
  in.Field(j, "deleted", v.Deleted);
  in.Field(j, "skipped", v.Skipped);
}

// ---- Move ----

void to_json(Json& j, const MoveRequest& v) {
  j = Json::object();
  Put(j, "projectId", v.ProjectID);
  PutList(j, "moves", v.Moves);
  PutUnlessEmpty(j, "release", v.Release);
}
void DecodeRecord(JsonDecoder& in, const Json& j, MoveRequest& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "projectId", v.ProjectID);
  in.Field(j, "moves", v.Moves);
  in.Field(j, "release", v.Release);
}

void to_json(Json& j, const MoveResponse& v) {
  j = Json::object();
  PutList(j, "rewritten", v.Rewritten);
}
void DecodeRecord(JsonDecoder& in, const Json& j, MoveResponse& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "rewritten", v.Rewritten);
}

// ---- Release, check, delete project ----

void to_json(Json& j, const ReleaseRequest& v) {
  j = Json::object();
  Put(j, "projectId", v.ProjectID);
}
void DecodeRecord(JsonDecoder& in, const Json& j, ReleaseRequest& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "projectId", v.ProjectID);
}

void to_json(Json& j, const ReleaseResponse& v) {
  j = Json::object();
  Put(j, "ok", v.OK);
}
void DecodeRecord(JsonDecoder& in, const Json& j, ReleaseResponse& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "ok", v.OK);
}

void to_json(Json& j, const CheckResponse& v) {
  j = Json::object();
  Put(j, "updatedAt", v.UpdatedAt);
}
void DecodeRecord(JsonDecoder& in, const Json& j, CheckResponse& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "updatedAt", v.UpdatedAt);
}

void to_json(Json& j, const DeleteProjectRequest& v) {
  j = Json::object();
  Put(j, "projectName", v.ProjectName);
}
void DecodeRecord(JsonDecoder& in, const Json& j, DeleteProjectRequest& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "projectName", v.ProjectName);
}

void to_json(Json& j, const DeleteProjectResponse& v) {
  j = Json::object();
  Put(j, "ok", v.OK);
}
void DecodeRecord(JsonDecoder& in, const Json& j, DeleteProjectResponse& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "ok", v.OK);
}

// ---- Projects ----

void to_json(Json& j, const RemoteProject& v) {
  j = Json::object();
  Put(j, "id", v.ID);
  Put(j, "name", v.Name);
  Put(j, "updatedAt", v.UpdatedAt);
}
void DecodeRecord(JsonDecoder& in, const Json& j, RemoteProject& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "id", v.ID);
  in.Field(j, "name", v.Name);
  in.Field(j, "updatedAt", v.UpdatedAt);
}

void to_json(Json& j, const SharedProject& v) {
  j = Json::object();
  Put(j, "projectId", v.ProjectID);
  Put(j, "projectName", v.ProjectName);
  Put(j, "ref", v.Ref);
  Put(j, "owner", v.Owner);
  PutList(j, "regions", v.Regions);
  Put(j, "updatedAt", v.UpdatedAt);
}
void DecodeRecord(JsonDecoder& in, const Json& j, SharedProject& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "projectId", v.ProjectID);
  in.Field(j, "projectName", v.ProjectName);
  in.Field(j, "ref", v.Ref);
  in.Field(j, "owner", v.Owner);
  in.Field(j, "regions", v.Regions);
  in.Field(j, "updatedAt", v.UpdatedAt);
}

void to_json(Json& j, const ListProjectsResponse& v) {
  j = Json::object();
  PutList(j, "projects", v.Projects);
  PutUnlessEmpty(j, "shared", v.Shared);
}
void DecodeRecord(JsonDecoder& in, const Json& j, ListProjectsResponse& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "projects", v.Projects);
  in.Field(j, "shared", v.Shared);
}

}  // namespace vq::protocol
