// A client of the service's JSON API for tests: one API key, requests over loopback HTTP,
// answers as (status, decoded body). A transport failure is a test failure.
// One client per thread.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"

namespace vq::testing {

struct ApiAnswer {
  int status = 0;
  Json body;  // discarded (not an object) when the body is not JSON
  std::string raw;
};

class ApiClient {
 public:
  ApiClient(const std::string& base_url, std::string api_key);
  ~ApiClient();
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  // Sends "x-vq-sync-token" with every later request, as a sync client does ("" sends none).
  void SetSyncToken(std::string token);

  ApiAnswer Post(const std::string& path, const Json& body);
  ApiAnswer Get(const std::string& path);
  // A multipart form: (name, value) text fields, then the "file" part named after the last
  // element of `path`.
  ApiAnswer Multipart(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields,
                      const std::string& file_name, const std::string& content);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vq::testing
