/*
 * Runs a small HTTP listener whose requests are turned into plain structs, passed to the caller's
 * handler and copied back into the HTTP response. Start registers the routes, then binds, then
 * launches the thread, so the routes are complete and the port is known before serving begins. The
 * serving thread and Shutdown meet in the shared Impl, which the destructor frees only after that
 * thread is joined.
 */
#include "auth/loopback_server.h"

#include <httplib.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace vq::auth {

std::string LoopbackRequest::Param(const std::string& name) const {
  for (const auto& [key, value] : query) {
    if (key == name) return value;
  }
  return "";
}

struct LoopbackServer::Impl {
  httplib::Server server;
  std::thread thread;
  // Written by the serving thread and read by Shutdown, hence atomic. It ends the wait there when
  // listening returned before the server was seen running.
  std::atomic<bool> serving_ended{false};
  int port = 0;
};

LoopbackServer::LoopbackServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LoopbackServer::~LoopbackServer() { Shutdown(); }

int LoopbackServer::port() const { return impl_->port; }

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::Start(std::string path, LoopbackHandler handler,
                                                              ServeErrorHandler on_serve_error) {
  auto impl = std::make_unique<Impl>();
  httplib::Server& server = impl->server;
  // One request per connection and short time-outs keep Shutdown within its grace period.
  server.set_keep_alive_max_count(1);
  server.set_read_timeout(kShutdownGraceSeconds, 0);
  server.set_write_timeout(kShutdownGraceSeconds, 0);

  auto serve = [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    LoopbackRequest request{req.method, req.path, {}};
    for (const auto& [key, value] : req.params) request.query.emplace_back(key, value);
    LoopbackResponse response = handler(request);
    res.status = response.status;
    for (const auto& [key, value] : response.headers) res.set_header(key, value);
    res.set_content(response.body, response.content_type);
  };
  // The path is a literal, not a pattern.
  std::string pattern;
  // httplib reads a route as a regular expression, so other characters than letters, digits and
  // slashes get a backslash: "/a.b" becomes "/a\.b" and no longer matches "/axb".
  for (char c : path) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/') pattern += '\\';
    pattern += c;
  }
  server.Get(pattern, serve);
  server.Post(pattern, serve);
  server.Put(pattern, serve);
  server.Patch(pattern, serve);
  server.Delete(pattern, serve);
  server.Options(pattern, serve);

  // Binding before the thread exists lets Start return the failure itself and makes port() valid
  // as soon as Start succeeds.
  impl->port = server.bind_to_any_port("127.0.0.1");
  if (impl->port < 0) {
    return Errorf("listen tcp 127.0.0.1:0: {}", std::strerror(errno));
  }
  // Moving the unique_ptr into the LoopbackServer below leaves the Impl at the same address, so
  // the thread's raw pointer stays valid.
  Impl* raw = impl.get();
  impl->thread = std::thread([raw, on_serve_error = std::move(on_serve_error)] {
    bool ok = raw->server.listen_after_bind();
    raw->serving_ended = true;
    if (!ok && on_serve_error) on_serve_error(Error::New("http server stopped unexpectedly"));
  });
  return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(impl)));
}

void LoopbackServer::Shutdown() {
  // Once a call has joined the thread it is no longer joinable, so a repeated call, or the
  // destructor after it, returns here.
  if (!impl_->thread.joinable()) return;
  // stop() only acts on a running server, so wait until serving has begun (or already ended).
  while (!impl_->server.is_running() && !impl_->serving_ended) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  impl_->server.stop();
  impl_->thread.join();
}

}  // namespace vq::auth
