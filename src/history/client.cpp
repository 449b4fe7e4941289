/*
 * Turns the address and key held in a Client into HTTP requests, and each reply into a typed
 * record or an error. The two listing calls share one GET helper, the version fetch posts JSON,
 * and the download streams a body to disk. For a binary version the calls chain: a listed
 * version's ID and Source go to FetchVersion, and the BlobURL it returns goes to DownloadBlob.
 */
#include "history/client.h"

#include <fmt/format.h>

#include "base/json_decode.h"
#include "httpx/query.h"
#include "fsutil/atomic_write.h"

namespace vq::history {

namespace {

const char kUnreachable[] = "could not reach Tomekeep. Check your connection and try again";

template <class Record>
Result<Record> getHistory(const Client& c, const std::map<std::string, std::string>& query) {
  httpx::Request req;
  req.url = fmt::format("{}{}?{}", c.APIURL, protocol::kHistoryPath, httpx::EncodeQuery(query));
  req.headers.Set("x-api-key", c.APIKey);
  Result<httpx::Response> resp = c.HTTP->Send(req);
  // Tested before the status because resp holds a response only when the send succeeded; the
  // transport's own error text is dropped for the fixed message.
  if (!resp.ok()) return Error::New(kUnreachable);
  if (resp->status != 200) return Errorf("history failed ({}): {}", resp->status, resp->body);
  return ParseJsonAs<Record>(resp->body);
}

}  // namespace

Client NewClient(std::string apiURL, std::string apiKey) {
  return Client{std::move(apiURL), std::move(apiKey),
                std::make_shared<httpx::HttpClient>(httpx::Duration::zero())};
}

Result<protocol::FileHistoryResponse> Client::FileHistory(const std::string& projectName,
                                                          const std::string& path, int64_t limit) const {
  return getHistory<protocol::FileHistoryResponse>(
      *this, {{"limit", std::to_string(limit)}, {"path", path}, {"projectName", projectName}});
}

Result<protocol::ProjectHistoryResponse> Client::ProjectHistory(const std::string& projectName,
                                                                const std::string& pathPrefix,
                                                                int64_t limit) const {
  std::map<std::string, std::string> query{{"limit", std::to_string(limit)}, {"projectName", projectName}};
  // An empty prefix is left out of the query altogether rather than sent as a blank parameter.
  if (!pathPrefix.empty()) query["pathPrefix"] = pathPrefix;
  return getHistory<protocol::ProjectHistoryResponse>(*this, query);
}

Result<protocol::VersionContent> Client::FetchVersion(const std::string& projectID,
                                                      const std::string& versionID,
                                                      const std::string& source) const {
  httpx::Request req;
  req.method = "POST";
  req.url = APIURL + std::string(protocol::kVersionPath);
  req.headers.Set("Content-Type", "application/json");
  req.headers.Set("x-api-key", APIKey);
  Json body;
  to_json(body, protocol::VersionRequest{projectID, versionID, source});
  req.body = Marshal(body);
  Result<httpx::Response> resp = HTTP->Send(req);
  if (!resp.ok()) return Error::New(kUnreachable);
  // Has to come before the general check, which would otherwise report "fetch version failed
  // (404)" with the body attached.
  if (resp->status == 404) return Error::New("version not found");
  if (resp->status != 200) return Errorf("fetch version failed ({}): {}", resp->status, resp->body);
  return ParseJsonAs<protocol::VersionContent>(resp->body);
}

Error Client::DownloadBlob(const std::string& blobURL, const std::string& destPath) const {
  httpx::Request req;
  req.url = blobURL.starts_with("http") ? blobURL : APIURL + blobURL;
  std::unique_ptr<fsutil::AtomicFile> file;
  Error failed;
  // Creates the file on the first chunk, so a request that fails before any data arrives creates
  // nothing. The error is also kept in `failed`, which outlives the callback.
  req.on_body = [&](std::string_view chunk) -> Error {
    if (!file) {
      Result<std::unique_ptr<fsutil::AtomicFile>> created = fsutil::AtomicFile::Create(destPath);
      if (!created.ok()) return failed = created.error();
      file = std::move(*created);
    }
    if (Error err = file->Append(chunk); !err.ok()) return failed = err;
    return Error();
  };
  Result<httpx::Response> resp = HTTP->Send(req);
  // A disk error goes first so that it is returned as it is, even when Send fails because of it.
  if (!failed.ok()) return failed;
  if (!resp.ok()) return Error::Wrap(resp.error(), "could not download blob");
  if (resp->status != 200) return Errorf("blob download failed ({})", resp->status);
  // Without a chunk the callback never ran and `file` is still null, so it must be created before
  // Commit is called through it.
  if (!file) {  // an empty file
    VQ_ASSIGN_OR_RETURN(file, fsutil::AtomicFile::Create(destPath));
  }
  return file->Commit(0644);
}

}  // namespace vq::history
