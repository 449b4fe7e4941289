// LoopbackServer: a short-lived HTTP server on 127.0.0.1 with a port the system picks, answering
// one path (any method) from a handler; every other path gets 404. Used for the sign-in callback.
//
// Thread-safety: the handler runs on the server's own threads, possibly several at once, and
// must be thread-safe. Start, port and Shutdown are called from one thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace vq::auth {

struct LoopbackRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order

  // The first value of a query parameter, or "" when absent.
  std::string Param(const std::string& name) const;
};

struct LoopbackResponse {
  int status = 200;
  std::string body;
  std::string content_type = "text/plain";
  std::vector<std::pair<std::string, std::string>> headers;
};

using LoopbackHandler = std::function<LoopbackResponse(const LoopbackRequest&)>;
// Told when serving ends with an error other than the normal end after Shutdown.
using ServeErrorHandler = std::function<void(const Error&)>;

class LoopbackServer {
 public:
  // Open connections get this long to finish once Shutdown is asked for.
  static constexpr int kShutdownGraceSeconds = 2;

  // Listens and starts serving in a background task. An error when no port can be had.
  static Result<std::unique_ptr<LoopbackServer>> Start(std::string path, LoopbackHandler handler,
                                                       ServeErrorHandler on_serve_error);

  ~LoopbackServer();  // Shutdown
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const;

  // Stops accepting connections, lets open ones finish (bounded by the grace period through the
  // connections' read and write time-outs) and waits for the serving task to end. Idempotent.
  void Shutdown();

 private:
  struct Impl;
  explicit LoopbackServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vq::auth
