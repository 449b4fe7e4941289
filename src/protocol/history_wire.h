// Wire records of the service's history API: the answers of "/api/sync/history" (one file's
// versions, or a project's files with history) and the request and answer of
// "/api/sync/version". Shared by the history client and tomekeep-server.
//
// Each record converts to vq::Json with to_json (keys in field order; fields marked "omitted
// when empty" are left out when they hold "" or nothing; lists are always written, [] when
// empty) and is read back leniently with DecodeJson/ParseJsonAs of base/json_decode.h: unknown
// keys are ignored, missing and null keys give zero values, a value of the wrong type is an
// error naming the field. Both directions come from one list of fields per record in
// history_wire.cpp (base/json_fields.h).
// Plain values; pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_decode.h"

namespace vq::protocol {

// Endpoint paths, relative to the API base address.
inline constexpr std::string_view kHistoryPath = "/api/sync/history";  // GET, query string
inline constexpr std::string_view kVersionPath = "/api/sync/version";  // POST, VersionRequest

// The VersionContent::ContentType of a picture or PDF; every other value means text.
inline constexpr std::string_view kContentTypeBinary = "binary";

// One stored version of a file.
struct VersionEntry {
  int64_t Version = 0;  // 1 is the first synced version; numbers rise by one
  std::string ID;       // passed back to fetch the version
  std::string Path;     // the path the file had when this version was stored
  std::string ContentHash;
  std::string SyncedAt;  // RFC 3339
  int64_t SizeBytes = 0;
  std::string Source;  // opaque; passed back unchanged when fetching
  bool operator==(const VersionEntry&) const = default;
};

struct FileHistoryResponse {
  std::string ProjectID;
  std::vector<VersionEntry> Versions;  // newest first
  bool Deleted = false;                // no live file; its versions remain
  bool operator==(const FileHistoryResponse&) const = default;
};

// One file of a project listing.
struct FileSummary {
  std::string Path;
  int64_t VersionCount = 0;
  std::string LastChangedAt;  // RFC 3339
  bool Deleted = false;
  bool operator==(const FileSummary&) const = default;
};

struct ProjectHistoryResponse {
  std::string ProjectID;
  std::vector<FileSummary> Files;  // most recently changed first
  bool operator==(const ProjectHistoryResponse&) const = default;
};

// The body of "/api/sync/version"; every key is always written.
struct VersionRequest {
  std::string ProjectID;
  std::string VersionID;
  std::string Source;
  bool operator==(const VersionRequest&) const = default;
};

// One version's content: text inline, or where a binary's bytes can be downloaded.
struct VersionContent {
  std::string Path;
  std::string ContentHash;
  std::string ContentType;  // kContentTypeBinary, or a text type such as "markdown"
  std::string Content;      // omitted when empty
  std::string BlobURL;      // omitted when empty; absolute, or relative to the API base address
  int64_t SizeBytes = 0;
  bool operator==(const VersionContent&) const = default;
};

#define VQ_HISTORY_WIRE_RECORD(T)    \
  void to_json(Json& j, const T& v); \
  void DecodeRecord(JsonDecoder& in, const Json& j, T& v);
VQ_HISTORY_WIRE_RECORD(VersionEntry)
VQ_HISTORY_WIRE_RECORD(FileHistoryResponse)
VQ_HISTORY_WIRE_RECORD(FileSummary)
VQ_HISTORY_WIRE_RECORD(ProjectHistoryResponse)
VQ_HISTORY_WIRE_RECORD(VersionRequest)
VQ_HISTORY_WIRE_RECORD(VersionContent)
#undef VQ_HISTORY_WIRE_RECORD

}  // namespace vq::protocol
