/*
 * Asks the service what it holds of a project, over its HTTP API. Both functions build a client
 * from the given address and key, send requests through the Get and Post helpers and decode the
 * JSON answers into protocol types. The live files take one request; the history goes from the
 * project's listing to each file's versions, then to the text of each document version. The first
 * failed request ends the call with its error, so no partial result is returned.
 */
#include "service_view.h"

#include <fmt/format.h>

#include "httpx/client.h"
#include "protocol/history_wire.h"
#include "protocol/sync_wire.h"

namespace vq::converge {

namespace {

// `s` escaped for a query string.
std::string QueryEscape(std::string_view s) {
  std::string out;
  // The bytes are read as unsigned because std::isalnum is undefined for negative values. A space
  // becomes %20 and a slash %2F.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

template <class T>
Result<T> Get(const httpx::Client& client, const std::string& path) {
  Json answer;
  VQ_TRY(client.JSON("GET", path, nullptr, &answer));
  return DecodeJson<T>(answer);
}

template <class T>
Result<T> Post(const httpx::Client& client, std::string_view path, const Json& payload) {
  Json answer;
  VQ_TRY(client.JSON("POST", path, &payload, &answer));
  return DecodeJson<T>(answer);
}

}  // namespace

Result<std::map<std::string, std::string>> ServiceFiles(const std::string& apiURL, const std::string& apiKey,
                                                        const std::string& project) {
  httpx::Client client = httpx::NewClient(apiURL, apiKey);
  protocol::DiffRequest request;
  request.ProjectName = project;
  VQ_ASSIGN_OR_RETURN(protocol::DiffResponse diff,
                      Post<protocol::DiffResponse>(client, protocol::kDiffPath, Json(request)));
  std::map<std::string, std::string> files;
  for (const protocol::ServerEntry& e : diff.ServerFiles) {
    if (!e.Path.ends_with('/')) files[e.Path] = e.Hash;
  }
  return files;
}

Result<ServiceHistory> ServiceVersions(const std::string& apiURL, const std::string& apiKey,
                                       const std::string& project) {
  httpx::Client client = httpx::NewClient(apiURL, apiKey);
  // Shared by the listing and the per-file requests, which append a path, so the limit applies to
  // both.
  const std::string base =
      fmt::format("{}?projectName={}&limit=1000000", protocol::kHistoryPath, QueryEscape(project));
  VQ_ASSIGN_OR_RETURN(protocol::ProjectHistoryResponse listing,
                      Get<protocol::ProjectHistoryResponse>(client, base));
  ServiceHistory history;
  for (const protocol::FileSummary& file : listing.Files) {
    VQ_ASSIGN_OR_RETURN(protocol::FileHistoryResponse versions,
                        Get<protocol::FileHistoryResponse>(client, base + "&path=" + QueryEscape(file.Path)));
    for (const protocol::VersionEntry& v : versions.Versions) {
      // Hashes are recorded before the filter, so pictures count too; the version's own path
      // decides whether its text is fetched.
      history.hashes.insert(v.ContentHash);
      if (!v.Path.ends_with(".md")) continue;
      protocol::VersionRequest request{versions.ProjectID, v.ID, v.Source};
      VQ_ASSIGN_OR_RETURN(protocol::VersionContent content,
                          Post<protocol::VersionContent>(client, protocol::kVersionPath, Json(request)));
      history.texts.push_back(std::move(content.Content));
    }
  }
  return history;
}

}  // namespace vq::converge
