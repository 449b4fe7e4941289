// The history client: one file's versions, a project's files with history, one version's
// content, and the download of a binary version. Plain requests with the API key, no retries
// and no overall time-out; every failure is one of the fixed messages of the history commands.
// Thread-safe (the HTTP client is shared).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "httpx/http_client.h"
#include "protocol/history_wire.h"

namespace vq::history {

struct Client {
  std::string APIURL;  // API base address, no trailing slash
  std::string APIKey;
  std::shared_ptr<httpx::HttpClient> HTTP;

  Result<protocol::FileHistoryResponse> FileHistory(const std::string& projectName, const std::string& path,
                                                    int64_t limit) const;
  // `pathPrefix` narrows the listing to a folder ("Library/NPCs/"); empty for the whole project.
  Result<protocol::ProjectHistoryResponse> ProjectHistory(const std::string& projectName,
                                                          const std::string& pathPrefix, int64_t limit) const;
  Result<protocol::VersionContent> FetchVersion(const std::string& projectID, const std::string& versionID,
                                                const std::string& source) const;
  // Streams a binary version to `destPath`, replacing it only once every byte has arrived: an
  // address that does not begin with "http" is taken relative to APIURL. No API key is sent.
  Error DownloadBlob(const std::string& blobURL, const std::string& destPath) const;
};

Client NewClient(std::string apiURL, std::string apiKey);

}  // namespace vq::history
