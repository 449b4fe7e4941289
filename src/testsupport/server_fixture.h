// A real tomekeep-server for tests: serves on 127.0.0.1 with a free port over loopback HTTP,
// on a thread of the test process, with a fresh data folder (or a given one) and one account
// whose API key it hands out. Tests may run several in parallel.
// Start/Restart/Stop from the test's thread; the service itself is thread-safe.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "base/result.h"
#include "server/clock.h"
#include "server/http_server.h"
#include "server/sync_service.h"
#include "testsupport/test_util.h"

namespace vq::testing {

struct TestServerOptions {
  server::ServiceOptions service;
  // Rate limits, injected faults and the release folder; Restart starts the limits and the
  // fault sequence afresh.
  server::HttpOptions http;
  const server::Clock* clock = nullptr;  // the system clock when null
  std::string data_dir;                  // a fresh temporary folder when empty
  std::string email = "gm@example.com";
};

class TestServer {
 public:
  static Result<std::unique_ptr<TestServer>> Start(TestServerOptions options = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // "http://127.0.0.1:<port>", without a trailing slash.
  const std::string& base_url() const { return base_url_; }
  const std::string& api_key() const { return api_key_; }
  const std::string& email() const { return options_.email; }
  const std::string& data_dir() const { return data_dir_; }
  server::SyncService& service() { return *service_; }

  // Another account on the same service; returns its API key.
  Result<std::string> AddAccount(const std::string& email);
  // Stops serving and starts again on the same data folder (a new port), as after a crash.
  Error Restart();
  void Stop();

 private:
  explicit TestServer(TestServerOptions options) : options_(std::move(options)) {}
  Error Launch();

  TestServerOptions options_;
  std::unique_ptr<TempDir> temp_;
  std::string data_dir_;
  server::SystemClock system_clock_;
  std::unique_ptr<server::SyncService> service_;
  std::unique_ptr<server::HttpServer> http_;
  std::thread thread_;
  std::string base_url_;
  std::string api_key_;
};

}  // namespace vq::testing
