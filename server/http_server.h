// The service's HTTP front: routes every "/api/sync/" endpoint and the two storage addresses
// (presigned upload PUT, signed blob GET) to the SyncService's services, authenticates API
// requests by their "x-api-key", hands the services each request's sync token, enforces body
// size limits, streams large bodies to the blob store, serves the release download area when
// given one, and logs one line per request to standard error (method, path, status, a short
// hash of the sync token, client kind; never a key, a token or a query string).
// Bind, then Serve on one thread; Stop may be called from any thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/result.h"
#include "server/fault_injector.h"
#include "server/rate_limiter.h"
#include "server/signin_page.h"
#include "server/sync_service.h"

namespace vq::server {

// How the front behaves beyond the service itself. Faults and limits apply to the endpoints
// that need an API key (every "/api/sync/" one), never to storage addresses or public downloads:
// a fault is drawn for each such request before its key is checked, limits count per account
// once the key is known. Both start afresh with each HttpServer.
struct HttpOptions {
  RateLimits limits;
  FaultOptions faults;
  // Serves the release download area ("/downloads/latest/") from this folder when set.
  std::string releases_dir;
  // Who may use the command-line sign-in page.
  SigninPeers signin_peers = SigninPeers::kLoopback;
  // Whether the sign-in page makes accounts for new addresses.
  Signup signup = Signup::kClosed;
  // While serving, collects the blobs no record refers to any more this often; 0 = never.
  std::chrono::milliseconds gc_interval{std::chrono::hours(1)};
};

class HttpServer {
 public:
  enum class Logging { kOff, kStderr };
  explicit HttpServer(SyncService& service, Logging logging = Logging::kStderr, HttpOptions options = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the listening socket; port 0 picks a free one. Returns the bound port.
  Result<int> Bind(const std::string& host, int port);
  // Serves requests until Stop; returns when the server has stopped.
  Error Serve();
  // Blocks until Serve has started accepting, so a Stop that follows cannot be missed.
  void WaitUntilServing();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vq::server
