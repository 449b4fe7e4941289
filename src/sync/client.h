// Client (sync): the service's sync API as operations, one per endpoint of "/api/sync/".
//
// Every JSON endpoint goes through the API client (headers, retries, rate limits and error kinds
// of httpx::Client); the multipart upload and the presign request are built by hand on the same
// retry loop, and the storage PUT of a large upload goes to the address the service hands out,
// without any API header. Requests that carry LockRelease::kRelease ask the service to release
// the project's sync lock once it has processed them.
//
// Thread-safety: the client holds no mutable state; the parallel uploads of a push and the lock
// heartbeat share one client. Fill every field before sharing it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "httpx/client.h"
#include "protocol/sync_wire.h"
#include "sync/counting_stream.h"

namespace vq::sync {

// The wire records are the sync area's vocabulary; they live in protocol so that the service
// shares them without linking the client.
using namespace vq::protocol;

// Files up to this size go up in one multipart request; larger ones through presign, a storage
// PUT and finalize.
inline constexpr int64_t presignThreshold = 4194304;

// Attempts of the storage PUT of a large upload, and the time-out of each.
inline constexpr int s3PutMaxAttempts = 4;
inline constexpr httpx::Duration kStoragePutTimeout = std::chrono::seconds(300);

enum class LockRelease { kKeep, kRelease };
enum class Conflict { kNone, kKnown };  // whether both sides already changed the file

struct ImageSize {
  int64_t width = 0;
  int64_t height = 0;
};

struct Client {
  std::string APIURL;  // the API base address; the same as HTTP.APIURL
  std::string APIKey;  // the same as HTTP.APIKey
  httpx::Client HTTP;
  // The holder label of this machine, sent as "deviceId".
  std::string Holder;
  // Reads an image's dimensions from its bytes ({0, 0} for anything else); none when empty.
  std::function<ImageSize(std::string_view path, std::string_view data)> ImageDimensions;
  // Storage PUTs: their own time-out and no API headers. A default client when empty.
  std::shared_ptr<const httpx::HttpClient> StorageHTTP;

  // POST /api/sync/diff. With a holder it also takes the project's sync lock.
  Result<DiffResponse> Diff(const DiffRequest& request) const;
  // The same with a request body of `length` bytes produced as it is sent (`open` gives a reader
  // from its beginning for each attempt), handing back the answer's text for the caller to read.
  Result<std::string> DiffText(int64_t length, const std::function<httpx::BodyReader()>& open) const;
  // The same, handing the 200 answer's text to the sink `sink` makes for each attempt, a piece at
  // a time as it arrives.
  Error DiffStreamed(int64_t length, const std::function<httpx::BodyReader()>& open,
                     const std::function<std::function<Error(std::string_view)>()>& sink) const;

  // POST /api/sync/acquire with renewOnly: keeps the sync lock of `holder` alive.
  Error Renew(std::string_view projectID, std::string_view projectName, std::string_view holder) const;

  // POST /api/sync/upload-batch: markdown files, tombstones and folders.
  Result<BatchUploadResponse> UploadBatch(std::string_view projectID, std::vector<BatchFileItem> files,
                                          std::vector<TombstoneItem> tombstones,
                                          std::vector<std::string> folders, LockRelease release) const;

  // Uploads the binary at `filePath` (project-relative, forward slashes) below `rootDir`: one
  // multipart request up to presignThreshold bytes, else presign, storage PUT and finalize.
  // `track` may be null.
  Result<BinaryUploadResponse> UploadBinary(std::string_view projectID, std::string_view filePath,
                                            std::string_view hash, std::string_view baseHash,
                                            Conflict conflict, std::string_view rootDir, LockRelease release,
                                            TransferTracker* track) const;

  // POST /api/sync/presign-upload. A 404 means a service that predates large uploads.
  Result<PresignUploadResponse> PresignUpload(const PresignUploadRequest& request) const;

  // POST /api/sync/finalize-upload.
  Result<BinaryUploadResponse> FinalizeUpload(const FinalizeUploadRequest& request) const;

  // POST /api/sync/download.
  Result<DownloadResponse> Download(std::string_view projectID, std::vector<std::string> paths,
                                    LockRelease release) const;

  // POST /api/sync/delete; `expected` maps a path to the hash this copy last saw.
  Result<DeleteResponse> Delete(std::string_view projectID, std::vector<std::string> paths,
                                std::map<std::string, std::string> expected, LockRelease release) const;

  // POST /api/sync/move.
  Result<MoveResponse> Move(std::string_view projectID, std::vector<MoveItem> moves,
                            LockRelease release) const;

  // POST /api/sync/release.
  Error Release(std::string_view projectID) const;

  // GET /api/sync/check?projectId=<id>.
  Result<CheckResponse> Check(std::string_view projectID) const;

  // GET /api/sync/projects.
  Result<ListProjectsResponse> ListProjects() const;

  // POST /api/sync/delete-project.
  Error DeleteProject(std::string_view projectName) const;

  // PUTs `body` to a storage address (relative ones are on the API host), retrying transport
  // failures and 5xx answers: s3PutMaxAttempts attempts with waits of 1, 2 and 4 seconds.
  Error putToPresignedURL(std::string_view url, std::string_view body, TransferTracker* track) const;
};

// A sync client over `http`, with the default storage client.
Client NewClient(httpx::Client http);

}  // namespace vq::sync
