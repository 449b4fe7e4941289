// ApiServer: a tomekeep-server that a client test reaches only through its HTTP API, with a fresh
// account of its own. On Linux it is a TestServer started in the test process. On Windows, where
// the service is not built, it is the Linux tomekeep-server that ctest starts for the suite
// (cmake/test_server.sh): the folder VQ_TEST_SERVER names holds its address and the API keys of
// fresh accounts, and each Start takes one no other Start took. Tests that need the service's
// insides or options use TestServer (Linux only).
// Start from the test's thread; the server itself is shared safely.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"

namespace vq::testing {

class ApiServer {
 public:
  static Result<std::unique_ptr<ApiServer>> Start();
  virtual ~ApiServer() = default;
  ApiServer(const ApiServer&) = delete;
  ApiServer& operator=(const ApiServer&) = delete;

  // "http://127.0.0.1:<port>", without a trailing slash.
  const std::string& base_url() const { return base_url_; }
  const std::string& api_key() const { return api_key_; }

 protected:
  ApiServer(std::string base_url, std::string api_key)
      : base_url_(std::move(base_url)), api_key_(std::move(api_key)) {}

 private:
  std::string base_url_;
  std::string api_key_;
};

}  // namespace vq::testing
