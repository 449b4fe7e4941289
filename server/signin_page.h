// The web app's command-line sign-in page. GET /cli-auth?port=N shows a form asking for an
// e-mail address and a password; POST /cli-auth checks them, issues a fresh API key and sends
// the browser with 303 to vq's loopback callback http://127.0.0.1:N/callback?key=...&email=....
// Only accounts with a password sign in here. A new address gets an account (named after the
// address, with the password given) only when the operator opened sign-up; otherwise it is
// refused with the same words as a wrong password, so the page tells no one which accounts exist.
//
// The page guards the door:
//   - it answers only peers on the loopback interface, and no request a proxy passed on, unless
//     the operator opened it to all;
//   - failed sign-ins are counted per address and per client, and too many refuse further
//     attempts for a while (server/signin_throttle.h);
//   - the form carries a short-lived token (HMAC of the port and the time it was issued, under a
//     secret made when the page is) that the POST must return, and a POST whose Origin or
//     Sec-Fetch-Site names another site is refused;
//   - the callback always goes to 127.0.0.1 on a port of 1-65535, never to a host from input;
//   - everything echoed into a page is HTML-escaped, and pages forbid framing and outside
//     resources. Keys appear only in the redirect, never in a page or a log; passwords nowhere.
// The page is served on the web app's host (a Host beginning with "app.") and on hosts that are
// loopback names or IP literals, which cannot tell the web app from the API apart; other hosts
// (the API's own name) do not know the path.
//
// Thread-safe: immutable after construction but for the throttle, which locks; the service and
// clock are thread-safe.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/clock.h"
#include "server/signer.h"
#include "server/signin_throttle.h"
#include "server/sync_service.h"

namespace httplib {
class Server;
}

namespace vq::server {

// Which peers may use the sign-in page.
enum class SigninPeers { kLoopback, kAny };
// Whether the page makes an account for an address it does not know (else only the operator
// makes accounts, with tomekeep-server account add).
enum class Signup { kClosed, kOpen };

// What the page reads from a request.
struct SigninRequest {
  std::string host;        // Host header
  std::string peer;        // the peer's IP address
  bool forwarded = false;  // a proxy passed the request on (X-Forwarded-For or Forwarded)
  std::string origin;      // Origin header, "" when absent
  std::string fetch_site;  // Sec-Fetch-Site header, "" when absent
  std::string port;        // form or query value "port"
  std::string token;       // form value "token"
  std::string email;       // form value "email"
  std::string password;    // form value "password"
};

struct SigninAnswer {
  int status = 200;
  std::string html;      // the page (UTF-8); empty on a redirect
  std::string location;  // the callback address on a 303
  std::vector<std::pair<std::string, std::string>> headers;
};

class SigninPage {
 public:
  // How long a form may be submitted after it was shown.
  static constexpr std::chrono::minutes kFormLifetime{15};

  SigninPage(SyncService& service, const Clock& clock, SigninPeers peers, Signup signup = Signup::kClosed);

  // Whether requests for `host` (a Host header) reach the page.
  static bool ServesHost(std::string_view host);

  // GET: the form, or an error page.
  SigninAnswer Show(const SigninRequest& req) const;
  // POST: the redirect to the callback, the form again with what was wrong, or an error page.
  SigninAnswer SignIn(const SigninRequest& req) const;

  // The form token for `port` as of now, and whether `token` is one for `port` still in time.
  std::string IssueToken(int port) const;
  bool TokenValid(std::string_view token, int port) const;

 private:
  // Why a request may not use the page at all, or "" when it may.
  std::string Refusal(const SigninRequest& req) const;
  SigninAnswer Form(int port, int status, std::string_view email, std::string_view problem) const;
  // The redirect for an address and password that sign in, or the form again with what was wrong.
  SigninAnswer CheckAndRedirect(int port, const std::string& email, const SigninRequest& req) const;

  SyncService& service_;
  const Clock& clock_;
  SigninPeers peers_;
  Signup signup_;
  Signer signer_;
  mutable SigninThrottle throttle_;
};

// Whether `address` (as a server reports its peer) is on the loopback interface.
bool IsLoopbackPeer(std::string_view address);

// `value` percent-encoded for a URL query: everything but A-Z a-z 0-9 - . _ ~ becomes %XX.
std::string QueryEscape(std::string_view value);

// `text` with & < > " ' replaced by character references, safe in element text and quoted
// attribute values.
std::string HtmlEscape(std::string_view text);

// Routes GET and POST /cli-auth to `page`, which must outlive the server.
void RegisterSigninRoutes(httplib::Server& svr, const SigninPage& page);

}  // namespace vq::server
