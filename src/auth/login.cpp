/*
 * Signs a user in through the browser. Login starts a loopback server, sends the browser to the
 * web app with that server's port, and blocks on a shared outcome until a callback or a server
 * error fills it from another thread. It then shuts the server down and returns what was
 * delivered. Saving is a separate step for the caller.
 */
#include "auth/login.h"

#include <fmt/format.h>

#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>

#include "auth/loopback_server.h"
#include "config/config.h"
#include "platform/open_url.h"

namespace vq::auth {

namespace {

// The two one-slot queues of a login, one for a result and one for an error. The first delivery
// of either kind decides the outcome; later deliveries are dropped.
class Outcome {
 public:
  void Deliver(CallbackResult result) {
    std::lock_guard lock(mu_);
    if (decided()) return;
    result_ = std::move(result);
    cv_.notify_all();
  }
  void Deliver(Error err) {
    std::lock_guard lock(mu_);
    if (decided()) return;
    error_ = std::move(err);
    cv_.notify_all();
  }
  Result<CallbackResult> Wait() {
    std::unique_lock lock(mu_);
    // The condition is tested before sleeping, so a callback that arrives while the browser is
    // still being opened is not missed.
    cv_.wait(lock, [this] { return decided(); });
    if (error_) return *error_;
    return *result_;
  }

 private:
  // Call with mu_ held; it takes no lock itself.
  bool decided() const { return result_.has_value() || error_.has_value(); }

  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<CallbackResult> result_;
  std::optional<Error> error_;
};

// The reply depends on this request alone. A callback without a key gets 400 even when an earlier
// one has already decided the login.
LoopbackResponse HandleCallback(const LoopbackRequest& request, Outcome& outcome) {
  std::string key = request.Param("key");
  if (key.empty()) {
    outcome.Deliver(Error::New("no API key received in callback"));
    return {400, "Missing key"};
  }
  outcome.Deliver(CallbackResult{std::move(key), request.Param("email")});
  return {200, ""};
}

}  // namespace

Result<CallbackResult> Login(std::string_view apiURL, const LoginIO& io) {
  std::ostream& out = io.out != nullptr ? *io.out : std::cout;
  // Shared with the server's threads, which may still be answering a late callback while the
  // server shuts down.
  auto outcome = std::make_shared<Outcome>();
  auto server = LoopbackServer::Start(
      "/callback", [outcome](const LoopbackRequest& request) { return HandleCallback(request, *outcome); },
      [outcome](const Error& err) { outcome->Deliver(err); });
  if (!server.ok()) return Error::Wrap(server.error(), "failed to start local server");

  // The server must be running by now, since its port is part of the address.
  const std::string auth_url = fmt::format("{}/cli-auth?port={}", config::WebAppURL(apiURL), (*server)->port());
  out << "Opening browser to log in...\n" << std::flush;
  // A browser that cannot be opened does not end the login: the address is printed and the wait
  // goes on, so the user can open it by hand.
  Error opened = io.open_url ? io.open_url(auth_url) : platform::OpenURL(auth_url);
  if (!opened.ok())
    out << fmt::format("Could not open browser. Please visit:\n  {}\n", auth_url) << std::flush;

  Result<CallbackResult> result = outcome->Wait();
  (*server)->Shutdown();
  return result;
}

Error SaveLogin(const CallbackResult& result, std::string_view env, config::Location where) {
  config::Config cfg;
  cfg.APIKey = result.APIKey;
  cfg.Email = result.Email;
  // Any other text, such as "Dev", leaves the environment at its default.
  if (env == "dev" || env == "staging") cfg.Env = std::string(env);
  return config::Save(cfg, where);
}

}  // namespace vq::auth
