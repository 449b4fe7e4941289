/*
 * Signs a person in through the browser on behalf of the vq command line and hands the resulting
 * key to a callback on a local port. Show renders a form with a signed token; SignIn takes the
 * form back, passes it through its checks from cheapest to last, and leaves the password to
 * CheckAndRedirect. Nothing is stored per form, since the token itself carries its time and
 * signature. Both handlers return a SigninAnswer, which RegisterSigninRoutes turns into the HTTP
 * response.
 */
#include "server/signin_page.h"

#include <fmt/format.h>
#include <httplib.h>

#include <charconv>
#include <optional>

#include "base/text.h"
#include "base/unicode.h"
#include "platform/crypto.h"
#include "server/account_passwords.h"
#include "server/email_address.h"
#include "server/password_hash.h"

namespace vq::server {

namespace {

// Placed inside the page itself, which works only because the policy in PageHeaders allows inline
// styles. Everything else that would have to be loaded is blocked there.
constexpr std::string_view kStyle =
    "body{font-family:system-ui,sans-serif;max-width:28rem;margin:4rem auto;padding:0 1rem;color:#222}"
    "label{display:block;margin:1.5rem 0 .25rem}"
    "input[type=email],input[type=password]{width:100%;box-sizing:border-box;padding:.5rem;font-size:1rem}"
    "button{margin-top:1rem;padding:.5rem 1.5rem;font-size:1rem}"
    ".problem{color:#a40000}";

// The port of vq's callback: decimal digits only, 1-65535.
std::optional<int> ParsePort(std::string_view text) {
  int port = 0;
  // Five characters at most keep the number far inside an int, so 99999 is parsed and then refused
  // by the range check. Text left over after the digits, as in "80x", is refused because parsing
  // must reach the end.
  if (text.empty() || text.size() > 5) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return std::nullopt;
  return port;
}

// The host name of a Host header, without its port and lower-cased ("[::1]:80" gives "[::1]").
std::string HostName(std::string_view host) {
  std::string_view name = host;
  // An IPv6 address has colons of its own, so it is cut after the bracket and not at the last
  // colon. Without a closing bracket the whole text is kept.
  if (name.starts_with('[')) {
    name = name.substr(0, name.find(']') == std::string_view::npos ? name.size() : name.find(']') + 1);
  } else if (size_t colon = name.rfind(':'); colon != std::string_view::npos) {
    name = name.substr(0, colon);
  }
  return ToLower(name);
}

bool IsIPv4Literal(std::string_view name) {
  int parts = 0;
  for (size_t start = 0; start <= name.size(); ++parts) {
    size_t dot = std::min(name.find('.', start), name.size());
    int value = -1;
    auto [end, ec] = std::from_chars(name.data() + start, name.data() + dot, value);
    if (ec != std::errc() || end != name.data() + dot || value > 255) return false;
    start = dot + 1;
  }
  return parts == 4;
}

// Whether an Origin header names the same site as the Host the request was sent to.
bool SameOrigin(std::string_view origin, std::string_view host) {
  // The rest of the Origin is compared with its port included, as the Host header carries it too.
  // Which of the two schemes was used makes no difference, and an Origin such as "null" matches
  // neither and is refused.
  for (std::string_view scheme : {"http://", "https://"}) {
    if (origin.starts_with(scheme)) return ToLower(origin.substr(scheme.size())) == ToLower(host);
  }
  return false;
}

// What is wrong with an e-mail address as typed, or "" when it will do.
std::string EmailProblem(std::string_view email) {
  if (email.empty()) return "Enter your e-mail address.";
  if (!CheckEmail(email).ok()) {
    return "That is not an e-mail address: it needs one @ with a name before it and a domain after it, and "
           "no "
           "spaces.";
  }
  return "";
}

// The value of form_action goes into the policy as it stands, so it must be a valid source list:
// "'none'" for pages without a form, or the addresses the form may reach. "no-store" matters
// because a page can hold a token and an e-mail address.
std::vector<std::pair<std::string, std::string>> PageHeaders(std::string_view form_action) {
  return {
      {"Cache-Control", "no-store"},
      {"X-Frame-Options", "DENY"},
      {"X-Content-Type-Options", "nosniff"},
      // Not "no-referrer": a browser then sends "Origin: null" with the form, which reads as another site.
      {"Referrer-Policy", "same-origin"},
      {"Content-Security-Policy",
       fmt::format("default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; frame-ancestors 'none'; "
                   "form-action {}",
                   form_action)},
  };
}

// Escapes the title but inserts the body as HTML, so callers must escape whatever comes from a
// request before it gets here.
std::string Page(std::string_view title, std::string_view body) {
  return fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>{}</title>\n<style>{}</style>\n</head>\n<body>\n<main>\n<h1>{}</h1>\n{}</main>\n</body>\n</"
      "html>\n",
      HtmlEscape(title), kStyle, HtmlEscape(title), body);
}

// A page without a form; `message_html` is already escaped.
SigninAnswer ErrorPage(int status, std::string_view title, std::string_view message_html) {
  SigninAnswer a;
  a.status = status;
  a.html = Page(title, fmt::format("<p class=\"problem\">{}</p>\n", message_html));
  a.headers = PageHeaders("'none'");
  return a;
}

// The port is shown as it was received, which may be any text, so it is escaped. An empty one is
// reported as "none".
SigninAnswer BadPort(std::string_view port) {
  return ErrorPage(
      400, "Bad sign-in address",
      fmt::format("This address must carry the port of vq's sign-in callback, a number from 1 to "
                  "65535; it has {}. Run <code>vq login</code> again to get a good one.",
                  port.empty() ? "none" : "&quot;" + HtmlEscape(port) + "&quot;"));
}

// Said of an unknown address, a wrong password and an account without one alike.
constexpr std::string_view kWrongCredentials =
    "Wrong e-mail address or password. (An account without a password cannot sign in here until the "
    "operator of this server gives it one.)";

SigninAnswer ServiceFailure(const Error& err) {
  return ErrorPage(500, "Sign-in failed", "The service could not sign you in: " + HtmlEscape(err.message()));
}

}  // namespace

// The signing key is random and lives only in this object. Forms opened before a restart therefore
// fail the token check afterwards and have to be opened again.
SigninPage::SigninPage(SyncService& service, const Clock& clock, SigninPeers peers, Signup signup)
    : service_(service),
      clock_(clock),
      peers_(peers),
      signup_(signup),
      signer_(platform::SecureRandomBytes(32)),
      throttle_(clock) {}

// The sign-in page answers only under an "app." host, localhost or a plain IP address; for other
// names the routes give 404. A leading bracket stands for an IPv6 address.
bool SigninPage::ServesHost(std::string_view host) {
  std::string name = HostName(host);
  return name.starts_with("app.") || name == "localhost" || name.starts_with('[') || IsIPv4Literal(name);
}

// The token holds the time in clear and a signature over both time and port. Issued at 1000 for
// port 8123, it is "1000." followed by the signature of "cli-auth 8123 1000". The port is left out
// of the token because the form sends it separately.
std::string SigninPage::IssueToken(int port) const {
  auto issued = std::chrono::duration_cast<std::chrono::seconds>(clock_.Now().time_since_epoch()).count();
  return fmt::format("{}.{}", issued, signer_.Sign(fmt::format("cli-auth {} {}", port, issued)));
}

// Rebuilds the message that IssueToken signed, so the two format strings must stay the same. A
// token sent with another port than its own fails, as the port is part of what was signed.
bool SigninPage::TokenValid(std::string_view token, int port) const {
  size_t dot = token.find('.');
  if (dot == std::string_view::npos) return false;
  int64_t issued = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + dot, issued);
  if (ec != std::errc() || end != token.data() + dot) return false;
  auto now = std::chrono::duration_cast<std::chrono::seconds>(clock_.Now().time_since_epoch()).count();
  // A time in the future is refused like one that is too old; a token exactly kFormLifetime old
  // still passes.
  if (issued > now || now - issued > std::chrono::seconds(kFormLifetime).count()) return false;
  return signer_.Verify(fmt::format("cli-auth {} {}", port, issued), token.substr(dot + 1));
}

// Returns HTML, not plain text, and its callers pass it on to ErrorPage unescaped. Text from the
// request must not be added to it without escaping.
std::string SigninPage::Refusal(const SigninRequest& req) const {
  // Behind a proxy on this machine every peer looks local; the proxy's header says otherwise.
  if (peers_ == SigninPeers::kLoopback && (!IsLoopbackPeer(req.peer) || req.forwarded)) {
    return "This server takes sign-ins only from its own machine. Its operator can open sign-in to other "
           "machines with <code>tomekeep-server serve --open-signin</code>.";
  }
  return "";
}

// Takes email and problem as plain text and escapes them here. The e-mail address is filled in
// again after a failed attempt, the password is not, and each form gets a fresh token, so a retry
// starts with the full lifetime.
SigninAnswer SigninPage::Form(int port, int status, std::string_view email, std::string_view problem) const {
  std::string body = fmt::format(
      "<p>Sign in to connect the <code>vq</code> command line on this computer to your account. {}</p>\n"
      "<form method=\"post\" action=\"/cli-auth\">\n"
      "<input type=\"hidden\" name=\"port\" value=\"{}\">\n"
      "<input type=\"hidden\" name=\"token\" value=\"{}\">\n"
      "<label for=\"email\">E-mail address</label>\n"
      "<input id=\"email\" name=\"email\" type=\"email\" required autofocus autocomplete=\"email\" "
      "value=\"{}\">\n"
      "<label for=\"password\">Password</label>\n"
      "<input id=\"password\" name=\"password\" type=\"password\" required autocomplete=\"{}\">\n"
      "{}"
      "<button type=\"submit\">Sign in</button>\n"
      "</form>\n",
      signup_ == Signup::kOpen ? "A new address gets an account with the password you enter."
                               : "This server's operator makes its accounts.",
      port, HtmlEscape(IssueToken(port)), HtmlEscape(email),
      signup_ == Signup::kOpen ? "new-password" : "current-password",
      problem.empty() ? ""
                      : fmt::format("<p class=\"problem\" role=\"alert\">{}</p>\n", HtmlEscape(problem)));
  SigninAnswer a;
  a.status = status;
  a.html = Page("Sign in to Tomekeep", body);
  // The form posts here and is then sent on to the callback, which the policy must allow too.
  a.headers = PageHeaders(fmt::format("'self' http://127.0.0.1:{}", port));
  return a;
}

// Refuses a peer that may not sign in before anything else, so that it gets no token. The port is
// checked next because both the token and the page's policy are made from it.
SigninAnswer SigninPage::Show(const SigninRequest& req) const {
  if (std::string why = Refusal(req); !why.empty()) return ErrorPage(403, "Sign-in refused", why);
  auto port = ParsePort(req.port);
  if (!port) return BadPort(req.port);
  return Form(*port, 200, "", "");
}

// The order of the checks matters: whether the peer may sign in at all, then where the form came
// from, then port and token, then the fields, and the throttle last. Only a request that passes
// them all gets its password checked.
SigninAnswer SigninPage::SignIn(const SigninRequest& req) const {
  if (std::string why = Refusal(req); !why.empty()) return ErrorPage(403, "Sign-in refused", why);
  // A client that sends neither header is let through to the token check. A header that is present
  // must agree: "same-origin" is the page's own form and "none" a request the user started
  // directly.
  bool cross_site = (!req.origin.empty() && !SameOrigin(req.origin, req.host)) ||
                    (!req.fetch_site.empty() && req.fetch_site != "same-origin" && req.fetch_site != "none");
  if (cross_site) {
    return ErrorPage(403, "Sign-in refused",
                     "This sign-in form was sent from another site. Sign in from the page that "
                     "<code>vq login</code> opened.");
  }
  auto port = ParsePort(req.port);
  if (!port) return BadPort(req.port);
  if (!TokenValid(req.token, *port)) {
    return ErrorPage(403, "Sign-in form expired",
                     fmt::format("This sign-in form has expired or did not come from this server. "
                                 "<a href=\"/cli-auth?port={}\">Open a fresh form</a> and sign in again.",
                                 *port));
  }
  // The trimmed address is the one used from here on, for the throttle, the account and the
  // callback, so spaces around it cannot make it count as a different address.
  std::string email(TrimSpace(req.email));
  if (std::string problem = EmailProblem(email); !problem.empty()) return Form(*port, 400, email, problem);
  if (req.password.empty()) return Form(*port, 400, email, "Enter your password.");
  // Asked before the password is checked, so that during the wait even the right password is not
  // tried. The form comes back with the address filled in.
  if (auto wait = throttle_.Wait(email, req.peer); wait.count() > 0) {
    SigninAnswer a = Form(*port, 429, email,
                          fmt::format("Too many failed sign-ins for this address or from this computer. Try "
                                      "again in {}.",
                                      FormatDuration(wait)));
    // Retry-After is read as a number of seconds, so the wait has to be counted in seconds here.
    a.headers.emplace_back("Retry-After", std::to_string(wait.count()));
    return a;
  }
  return CheckAndRedirect(*port, email, req);
}

SigninAnswer SigninPage::CheckAndRedirect(int port, const std::string& email,
                                          const SigninRequest& req) const {
  // Each refusal of credentials goes through here, so it is counted against both address and peer
  // and always gives the same text.
  auto refuse = [&] {
    throttle_.RecordFailure(email, req.peer);
    return Form(port, 401, email, kWrongCredentials);
  };
  auto check = CheckAccountPassword(service_.storage(), email, req.password);
  if (!check.ok()) return ServiceFailure(check.error());
  // An address without an account becomes a sign-up only when sign-up is open. Otherwise it takes
  // the same path as a wrong password.
  const bool signs_up = !check->account_exists && signup_ == Signup::kOpen;
  if (!check->matches && !signs_up) return refuse();
  if (signs_up) {
    // Only a new password has to meet the rules; an existing account signs in with the one it has.
    // A weak choice is not a failed sign-in, so it is not recorded with the throttle.
    if (Error weak = CheckNewPassword(req.password); !weak.ok()) {
      return Form(port, 400, email, fmt::format("Choose another password: {}.", weak.message()));
    }
  }
  auto key = signs_up ? AddAccountWithPassword(service_, email, "", req.password) : service_.IssueKey(email);
  // Another sign-up with the same address may have made the account meanwhile: not this one's.
  if (signs_up && !key.ok() && key.error().Is(ErrExist())) return refuse();
  // The password was right, so the failures are settled even if issuing the key went wrong. A
  // sign-up proves nothing about earlier attempts and leaves them alone.
  if (!signs_up) throttle_.RecordSuccess(email);
  if (!key.ok()) return ServiceFailure(key.error());
  SigninAnswer a;
  // With 303 the browser fetches the callback with GET and does not send the form, and the
  // password in it, a second time.
  a.status = 303;
  a.location = fmt::format("http://127.0.0.1:{}/callback?key={}&email={}", port, QueryEscape(*key),
                           QueryEscape(email));
  // The address carries the key, so the answer must not be cached, nor its address passed on as a
  // referrer.
  a.headers = {{"Cache-Control", "no-store"}, {"Referrer-Policy", "no-referrer"}};
  return a;
}

bool IsLoopbackPeer(std::string_view address) {
  if (address.starts_with("::ffff:")) address.remove_prefix(7);
  return address == "::1" || (address.starts_with("127.") && IsIPv4Literal(address));
}

std::string QueryEscape(std::string_view value) {
  std::string out;
  for (char c : value) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(c);
    } else {
      // Works byte by byte: "@" becomes %40, and a character of two bytes in UTF-8 becomes two
      // escapes. Without the cast, a byte above 127 could be negative and come out with a minus
      // sign.
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return out;
}

// Escapes both kinds of quotes, so the result fits in an attribute value as well as in text. Each
// character is looked at once, so the "&" of an escape just written is not escaped again.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// The handlers keep a reference to the page, so it must live as long as the server can call them.
// Both routes share one handler and differ only in the method of SigninPage they pass to it.
void RegisterSigninRoutes(httplib::Server& svr, const SigninPage& page) {
  auto handle = [&page](const httplib::Request& req, httplib::Response& res, auto answer_of) {
    if (!SigninPage::ServesHost(req.get_header_value("Host"))) {
      res.status = 404;
      return;
    }
    // For the GET the port comes from the query, for the POST the fields come from the form body;
    // the library offers both as parameters. A missing header or field arrives as an empty string,
    // which the checks in SigninPage handle.
    SigninRequest r{.host = req.get_header_value("Host"),
                    .peer = req.remote_addr,
                    .forwarded = req.has_header("X-Forwarded-For") || req.has_header("Forwarded"),
                    .origin = req.get_header_value("Origin"),
                    .fetch_site = req.get_header_value("Sec-Fetch-Site"),
                    .port = req.get_param_value("port"),
                    .token = req.get_param_value("token"),
                    .email = req.get_param_value("email"),
                    .password = req.get_param_value("password")};
    SigninAnswer answer = (page.*answer_of)(r);
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);
    if (!answer.location.empty()) res.set_header("Location", answer.location);
    // A redirect has no HTML, so it goes out with its headers and Location but without a body.
    if (!answer.html.empty()) res.set_content(answer.html, "text/html; charset=utf-8");
  };
  svr.Get("/cli-auth", [handle](const httplib::Request& req, httplib::Response& res) {
    handle(req, res, &SigninPage::Show);
  });
  svr.Post("/cli-auth", [handle](const httplib::Request& req, httplib::Response& res) {
    handle(req, res, &SigninPage::SignIn);
  });
}

}  // namespace vq::server
