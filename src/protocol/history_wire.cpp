#include "protocol/history_wire.h"

namespace vq::protocol {

namespace {

// A list with no elements as [].
template <class T>
Json Array(const std::vector<T>& items) {
  Json out = Json::array();
  for (const T& item : items) out.push_back(item);
  return out;
}

void PutUnlessEmpty(Json& j, const char* key, const std::string& value) {
  if (!value.empty()) j[key] = value;
}

}  // namespace

void to_json(Json& j, const VersionEntry& v) {
  j = Json::object();
  j["version"] = v.Version;
  j["id"] = v.ID;
  j["path"] = v.Path;
  j["contentHash"] = v.ContentHash;
  j["syncedAt"] = v.SyncedAt;
  j["sizeBytes"] = v.SizeBytes;
  j["source"] = v.Source;
}
void DecodeRecord(JsonDecoder& in, const Json& j, VersionEntry& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "version", v.Version);
  in.Field(j, "id", v.ID);
  in.Field(j, "path", v.Path);
  in.Field(j, "contentHash", v.ContentHash);
  in.Field(j, "syncedAt", v.SyncedAt);
  in.Field(j, "sizeBytes", v.SizeBytes);
  in.Field(j, "source", v.Source);
}

void to_json(Json& j, const FileHistoryResponse& v) {
  j = Json::object();
  j["projectId"] = v.ProjectID;
  j["versions"] = Array(v.Versions);
  j["deleted"] = v.Deleted;
}
void DecodeRecord(JsonDecoder& in, const Json& j, FileHistoryResponse& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "projectId", v.ProjectID);
  in.Field(j, "versions", v.Versions);
  in.Field(j, "deleted", v.Deleted);
}

void to_json(Json& j, const FileSummary& v) {
  j = Json::object();
  j["path"] = v.Path;
  j["versionCount"] = v.VersionCount;
  j["lastChangedAt"] = v.LastChangedAt;
  j["deleted"] = v.Deleted;
}
void DecodeRecord(JsonDecoder& in, const Json& j, FileSummary& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "path", v.Path);
  in.Field(j, "versionCount", v.VersionCount);
  in.Field(j, "lastChangedAt", v.LastChangedAt);
  in.Field(j, "deleted", v.Deleted);
}

void to_json(Json& j, const ProjectHistoryResponse& v) {
  j = Json::object();
  j["projectId"] = v.ProjectID;
  j["files"] = Array(v.Files);
}
void DecodeRecord(JsonDecoder& in, const Json& j, ProjectHistoryResponse& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "projectId", v.ProjectID);
  in.Field(j, "files", v.Files);
}

void to_json(Json& j, const VersionRequest& v) {
  j = Json::object();
  j["projectId"] = v.ProjectID;
  j["versionId"] = v.VersionID;
  j["source"] = v.Source;
}
void DecodeRecord(JsonDecoder& in, const Json& j, VersionRequest& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "projectId", v.ProjectID);
  in.Field(j, "versionId", v.VersionID);
  in.Field(j, "source", v.Source);
}

void to_json(Json& j, const VersionContent& v) {
  j = Json::object();
  j["path"] = v.Path;
  j["contentHash"] = v.ContentHash;
  j["contentType"] = v.ContentType;
  PutUnlessEmpty(j, "content", v.Content);
  PutUnlessEmpty(j, "blobUrl", v.BlobURL);
  j["sizeBytes"] = v.SizeBytes;
}
void DecodeRecord(JsonDecoder& in, const Json& j, VersionContent& v) {
  if (!in.BeginRecord(j, v)) return;
  in.Field(j, "path", v.Path);
  in.Field(j, "contentHash", v.ContentHash);
  in.Field(j, "contentType", v.ContentType);
  in.Field(j, "content", v.Content);
  in.Field(j, "blobUrl", v.BlobURL);
  in.Field(j, "sizeBytes", v.SizeBytes);
}

}  // namespace vq::protocol
