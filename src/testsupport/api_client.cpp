/*
 * Sends requests through one httplib client and turns each answer into an ApiAnswer. Post, Get and
 * Multipart build their headers anew from the stored key and the current sync token, so a token
 * set between two requests changes only the second. All three end in Decode, which reports a
 * transport failure to GoogleTest and otherwise keeps the body both as text and as parsed JSON.
 */
#include "testsupport/api_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace vq::testing {

struct ApiClient::Impl {
  httplib::Client cli;
  std::string key;
  std::string sync_token;

  Impl(const std::string& base_url, std::string api_key) : cli(base_url), key(std::move(api_key)) {
    cli.set_read_timeout(30, 0);
  }

  httplib::Headers Headers() const {
    httplib::Headers h;
    if (!key.empty()) h.emplace("x-api-key", key);
    if (!sync_token.empty()) h.emplace("x-vq-sync-token", sync_token);
    return h;
  }

  static ApiAnswer Decode(const httplib::Result& res) {
    ApiAnswer a;
    // A failed request has no response to read. ADD_FAILURE does not stop the test, so the caller
    // goes on with status 0 and an empty raw.
    if (!res) {
      ADD_FAILURE() << "request failed: " << httplib::to_string(res.error());
      return a;
    }
    a.status = res->status;
    a.raw = res->body;
    // The false turns off exceptions: a body that is not JSON gives a discarded value, and its
    // text is still in raw.
    a.body = Json::parse(res->body, nullptr, false);
    return a;
  }
};

ApiClient::ApiClient(const std::string& base_url, std::string api_key)
    : impl_(std::make_unique<Impl>(base_url, std::move(api_key))) {}

ApiClient::~ApiClient() = default;

void ApiClient::SetSyncToken(std::string token) { impl_->sync_token = std::move(token); }

ApiAnswer ApiClient::Post(const std::string& path, const Json& body) {
  return Impl::Decode(impl_->cli.Post(path.c_str(), impl_->Headers(), Marshal(body), "application/json"));
}

ApiAnswer ApiClient::Get(const std::string& path) {
  return Impl::Decode(impl_->cli.Get(path.c_str(), impl_->Headers()));
}

ApiAnswer ApiClient::Multipart(const std::string& path,
                               const std::vector<std::pair<std::string, std::string>>& fields,
                               const std::string& file_name, const std::string& content) {
  httplib::MultipartFormDataItems items;
  for (const auto& [name, value] : fields) items.push_back({name, value, "", ""});
  items.push_back({"file", content, file_name, "application/octet-stream"});
  return Impl::Decode(impl_->cli.Post(path.c_str(), impl_->Headers(), items));
}

}  // namespace vq::testing
