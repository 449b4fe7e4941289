/*
 * Drives the sign-in page end to end: a TestServer is started, a Browser fetches the form over
 * HTTP, takes the hidden token out of it and posts it back, and the redirect is decoded into a
 * port, key and address. The key is then tried against the API or the service, so a sign-in counts
 * as good only when its key works. A token has to be fetched before the post and for the same
 * port, which Submit and SignIn take care of. Tests about time pass in a FakeClock, and the test
 * about remote peers calls SigninPage directly because it needs to choose the peer address.
 */
#include "server/signin_page.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

#include "httpx/http_client.h"
#include "platform/fs.h"
#include "server/account_passwords.h"
#include "testsupport/server_fixture.h"

namespace vq::server {
namespace {

using testing::TestServer;
using testing::TestServerOptions;

// The decoded target of a sign-in redirect. It keeps port 0 and empty strings when the redirect
// did not have the expected shape, so checks on its values fail rather than crash.
struct Callback {
  int port = 0;
  std::string key;
  std::string email;
};

using Form = std::vector<std::pair<std::string, std::string>>;

// The wrong-password cases below are this text with one character added or one letter's case
// changed; change them together.
constexpr std::string_view kPassword = "correct horse battery";
// One constant stands for a wrong password, an unknown address and an account without a password,
// so a page that worded them differently would fail the tests.
constexpr std::string_view kWrongCredentials = "Wrong e-mail address or password.";

// A test server whose own account has kPassword, with sign-up open or closed.
Result<std::unique_ptr<TestServer>> StartServer(Signup signup = Signup::kClosed,
                                                const Clock* clock = nullptr) {
  // The clock is passed on as a plain pointer, so a test that supplies one declares it before the
  // server and thereby destroys it after.
  TestServerOptions options;
  options.http.signup = signup;
  options.clock = clock;
  VQ_ASSIGN_OR_RETURN(auto server, TestServer::Start(options));
  // Written straight to storage, so the account can sign in even when sign-up is closed. A failure
  // here is returned to the caller, whose ASSERT_OK stops the test.
  VQ_TRY(SetAccountPassword(server->service().storage(), server->email(), kPassword));
  return server;
}

// A browser of the sign-in page over real HTTP, addressing the server by the web app's name.
class Browser {
 public:
  explicit Browser(const TestServer& server)
      : base_(server.base_url()), host_("app.localhost:" + base_.substr(base_.rfind(':') + 1)) {}

  // The target is appended as it stands, so a caller must percent-encode it first. An empty host
  // means the web app's name.
  httpx::Response Get(const std::string& target, const std::string& host = "") {
    httpx::Request req;
    req.url = base_ + target;
    req.headers.Set("Host", host.empty() ? host_ : host);
    return Send(req);
  }
  httpx::Response Post(const Form& form, const Form& headers = {}) {
    httpx::Request req;
    req.method = "POST";
    req.url = base_ + "/cli-auth";
    req.headers.Set("Host", host_);
    req.headers.Set("Content-Type", "application/x-www-form-urlencoded");
    // Set after the defaults, so that a test can put its own Host in place of the usual one.
    for (const auto& [name, value] : headers) req.headers.Set(name, value);
    for (const auto& [name, value] : form) {
      req.body += (req.body.empty() ? "" : "&") + name + "=" + QueryEscape(value);
    }
    return Send(req);
  }

  // The form's token for `port`, read from the page as a browser would.
  std::string Token(int port) {
    // Makes a real GET, so the token is stamped with the server clock's present time. Failures are
    // recorded without stopping, and the result is then "", which the page refuses on the later
    // post.
    httpx::Response res = Get("/cli-auth?port=" + std::to_string(port));
    EXPECT_EQ(res.status, 200);
    std::smatch m;
    // Relies on the name attribute standing directly before value, and takes the text up to the
    // next quote without undoing HTML escapes.
    EXPECT_TRUE(std::regex_search(res.body, m, std::regex(R"re(name="token" value="([^"]+)")re")));
    return m.size() > 1 ? m[1].str() : "";
  }

  // Posts a fresh form for `port`.
  httpx::Response Submit(int port, const std::string& email, const std::string& password) {
    return Post(
        {{"port", std::to_string(port)}, {"token", Token(port)}, {"email", email}, {"password", password}});
  }

  // Signs `email` in through a fresh form and decodes where the browser is sent.
  Callback SignIn(int port, const std::string& email, const std::string& password = std::string(kPassword)) {
    // If the answer is not a 303, its body is printed and Decode records a second failure on the
    // Location, leaving an empty Callback.
    httpx::Response res = Submit(port, email, password);
    EXPECT_EQ(res.status, 303) << res.body;
    return Decode(res.headers.Get("Location"));
  }

  static Callback Decode(const std::string& location) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(location, m, std::regex(R"re(http://127\.0\.0\.1:(\d+)/callback\?(.*))re")))
        << location;
    if (m.size() < 3) return {};
    httplib::Params query;
    // Undoes the percent-encoding. This helper is in httplib's internal detail namespace, so an
    // httplib update may change it. It reads a bare "+" as a space, so an address with a plus
    // survives only because the page sends %2B.
    httplib::detail::parse_query_text(m[2].str(), query);
    return {std::stoi(m[1].str()), query.count("key") ? query.find("key")->second : "",
            query.count("email") ? query.find("email")->second : ""};
  }

  // Lets a test build an Origin that agrees with the Host header this browser sends.
  const std::string& host() const { return host_; }

 private:
  // Callers check for the 303 and its Location, so the client must hand redirects back instead of
  // following them. A transport error is recorded as a failure and yields an empty Response, so
  // the helpers need no error path.
  httpx::Response Send(const httpx::Request& req) {
    auto res = client_.Send(req);
    EXPECT_OK(res);
    return res.ok() ? *res : httpx::Response{};
  }

  httpx::HttpClient client_;
  // Must stay declared before host_: members are initialised in declaration order, and host_ is
  // computed from this one.
  std::string base_;
  std::string host_;
};

// Tells whether the API accepts a key. It returns -1 when no HTTP answer came, which cannot be
// mistaken for a status code.
int ProjectsStatus(const TestServer& server, const std::string& key) {
  httplib::Client cli(server.base_url());
  auto res = cli.Get("/api/sync/projects", {{"x-api-key", key}});
  return res ? res->status : -1;
}

TEST(SigninPageTest, FormShowsThePortAndKeepsThePageToItself) {
  // No password is set, as showing the form does not depend on one.
  auto server = TestServer::Start();
  ASSERT_OK(server);
  Browser browser(**server);
  auto res = browser.Get("/cli-auth?port=4321");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.headers.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(res.body.find(R"(<form method="post" action="/cli-auth">)"), std::string::npos) << res.body;
  EXPECT_NE(res.body.find(R"(<input type="hidden" name="port" value="4321">)"), std::string::npos);
  EXPECT_NE(res.body.find(R"(name="email" type="email" required)"), std::string::npos);
  EXPECT_NE(res.body.find(R"(name="password" type="password" required)"), std::string::npos);
  EXPECT_NE(res.body.find(R"(<button type="submit">Sign in</button>)"), std::string::npos);
  // No outside resources: nothing is fetched from anywhere.
  EXPECT_EQ(res.body.find("src="), std::string::npos);
  EXPECT_EQ(res.body.find("href="), std::string::npos);
  std::string csp = res.headers.Get("Content-Security-Policy");
  EXPECT_NE(csp.find("default-src 'none'"), std::string::npos) << csp;
  // The callback's origin has to be listed beside 'self', because browsers may apply form-action
  // to the redirect that follows a form post as well; without it the 303 to the loopback port
  // could be blocked.
  EXPECT_NE(csp.find("form-action 'self' http://127.0.0.1:4321"), std::string::npos) << csp;
  EXPECT_EQ(res.headers.Get("X-Frame-Options"), "DENY");
  EXPECT_EQ(res.headers.Get("Cache-Control"), "no-store");
  // A policy of "no-referrer" would make the browser send "Origin: null" with the form.
  EXPECT_EQ(res.headers.Get("Referrer-Policy"), "same-origin");
}

TEST(SigninPageTest, OpenSignupMakesTheAccountAndLaterSignInsIssueNewKeys) {
  auto server = StartServer(Signup::kOpen);
  ASSERT_OK(server);
  Browser browser(**server);
  EXPECT_NE(browser.Get("/cli-auth?port=4321").body.find("A new address gets an account"), std::string::npos);
  // The spaces and the newline around the address must be trimmed before the account is made, and
  // the plus sign must come through the redirect unchanged.
  Callback first = browser.SignIn(4321, "  mira.vance+dm@example.com\n", "mira's secret");
  EXPECT_EQ(first.port, 4321);
  EXPECT_EQ(first.email, "mira.vance+dm@example.com");
  ASSERT_TRUE(first.key.starts_with("tk_")) << first.key;
  EXPECT_EQ(ProjectsStatus(**server, first.key), 200);

  // A token is tied to its port, so this sign-in on port 50000 uses a form of its own.
  Callback second = browser.SignIn(50000, "mira.vance+dm@example.com", "mira's secret");
  EXPECT_EQ(second.port, 50000);
  EXPECT_NE(second.key, first.key);
  EXPECT_EQ(ProjectsStatus(**server, second.key), 200);
  EXPECT_EQ(ProjectsStatus(**server, first.key), 200) << "an earlier key stays valid";

  // Authenticate has two layers: an error when the lookup fails, and an empty optional when the
  // key is unknown. Both are ruled out before the accounts are compared.
  auto a = (*server)->service().Authenticate(first.key);
  auto b = (*server)->service().Authenticate(second.key);
  ASSERT_OK(a);
  ASSERT_OK(b);
  ASSERT_TRUE(a->has_value() && b->has_value());
  EXPECT_EQ((*a)->id, (*b)->id);
  EXPECT_EQ((*a)->email, "mira.vance+dm@example.com");
  // The account's name is the part of the address before the "@".
  EXPECT_EQ((*a)->name, "mira.vance+dm");

  // An account made beforehand signs in as itself, and only with its own password.
  Callback existing = browser.SignIn(4321, (*server)->email());
  // The key from the page and the fixture's own key must lead to the same account id, which shows
  // that no second account was made for the address.
  auto c = (*server)->service().Authenticate(existing.key);
  auto fixture = (*server)->service().Authenticate((*server)->api_key());
  ASSERT_OK(c);
  ASSERT_OK(fixture);
  ASSERT_TRUE(c->has_value() && fixture->has_value());
  EXPECT_EQ((*c)->id, (*fixture)->id);
  // Even with sign-up open, an address that is already taken must not be signed up again with a
  // new password.
  auto taken = browser.Submit(4321, (*server)->email(), "mira's secret");
  EXPECT_EQ(taken.status, 401);
  EXPECT_NE(taken.body.find(kWrongCredentials), std::string::npos) << taken.body;

  // A password too weak for a new account is a 400 with the reason, unlike the 401 for wrong
  // credentials. Storage is read afterwards to see that the refusal left no account behind.
  auto weak = browser.Submit(4321, "weak@example.com", "short");
  EXPECT_EQ(weak.status, 400);
  EXPECT_NE(weak.body.find("Choose another password: password too short"), std::string::npos) << weak.body;
  auto s = (*server)->service().storage().Begin();
  ASSERT_OK(s);
  auto none = s->AccountByEmail("weak@example.com");
  ASSERT_OK(none);
  EXPECT_FALSE(none->has_value());
}

TEST(SigninPageTest, SignsInOnlyWithTheRightPasswordOfAnAccountThatHasOne) {
  auto server = StartServer();
  ASSERT_OK(server);
  ASSERT_OK((*server)->AddAccount("nopass@example.com"));
  Browser browser(**server);
  EXPECT_NE(browser.Get("/cli-auth?port=4321").body.find("operator makes its accounts"), std::string::npos);
  struct Case {
    std::string name, email, password;
    int status;
    std::string says;  // for a refusal
  };
  // All cases share one server and one client, so the four that end in 401 count together towards
  // the throttle. They must stay below SigninThrottle::kMaxFailures, or the later cases would get
  // 429 instead. The last case shows that letter case is ignored in the address, while the second
  // shows that it matters in the password.
  const Case cases[] = {
      {"wrong password", (*server)->email(), "correct horse battery!", 401, std::string(kWrongCredentials)},
      {"other case", (*server)->email(), "Correct horse battery", 401, std::string(kWrongCredentials)},
      {"unknown address", "stranger@example.com", std::string(kPassword), 401,
       std::string(kWrongCredentials)},
      {"no password yet", "nopass@example.com", std::string(kPassword), 401, std::string(kWrongCredentials)},
      {"empty password", (*server)->email(), "", 400, "Enter your password."},
      {"right password, address in other case", "GM@Example.com", std::string(kPassword), 303, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = browser.Submit(4321, c.email, c.password);
    EXPECT_EQ(res.status, c.status) << res.body;
    // The status alone is not enough: the key from the redirect must also open the API.
    if (c.status == 303) {
      EXPECT_EQ(ProjectsStatus(**server, Browser::Decode(res.headers.Get("Location")).key), 200);
    } else {
      EXPECT_NE(res.body.find(c.says), std::string::npos) << res.body;
      EXPECT_EQ(res.headers.Get("Location"), "");
    }
  }
  {
    // The enclosing block destroys this transaction object before the next step writes to the same
    // storage.
    auto s = (*server)->service().storage().Begin();
    ASSERT_OK(s);
    auto stranger = s->AccountByEmail("stranger@example.com");
    ASSERT_OK(stranger);
    EXPECT_FALSE(stranger->has_value()) << "sign-up is closed";
  }

  // Once the operator gives it a password, the account signs in.
  ASSERT_OK(SetAccountPassword((*server)->service().storage(), "nopass@example.com", "now with one"));
  EXPECT_EQ(browser.SignIn(4321, "nopass@example.com", "now with one").email, "nopass@example.com");

  // Only hashes are stored: no password is anywhere in the database's files.
  std::string stored;
  // SQLite may still hold recent writes in the -wal file, so both files are searched. One that
  // cannot be read is skipped.
  for (const char* name : {"tomekeep.db", "tomekeep.db-wal"}) {
    auto bytes = platform::FileSystem::Default().ReadFile((*server)->data_dir() + "/" + name);
    if (bytes.ok()) stored += *bytes;
  }
  // Finding a hash proves that the files were read and hold the passwords' records; otherwise the
  // searches below would succeed on an empty string.
  EXPECT_NE(stored.find("pbkdf2-sha256$"), std::string::npos);
  for (std::string_view password : {kPassword, std::string_view("now with one")}) {
    EXPECT_EQ(stored.find(password), std::string::npos) << password;
  }
}

TEST(SigninPageTest, RepeatedFailuresAreSlowedDown) {
  // Lets the wait pass without sleeping, and keeps it at its full length while the loop below
  // runs.
  FakeClock clock;
  auto server = StartServer(Signup::kClosed, &clock);
  ASSERT_OK(server);
  Browser browser(**server);
  // The last of the kMaxFailures guesses still gets a 401; the refusal begins with the attempt
  // after it.
  for (int i = 0; i < SigninThrottle::kMaxFailures; ++i) {
    EXPECT_EQ(browser.Submit(4321, (*server)->email(), "guess " + std::to_string(i)).status, 401);
  }
  // Now even the right password waits, and so does any address from this client.
  for (const std::string& email : {(*server)->email(), std::string("other@example.com")}) {
    SCOPED_TRACE(email);
    auto res = browser.Submit(4321, email, std::string(kPassword));
    EXPECT_EQ(res.status, 429);
    EXPECT_NE(res.body.find("Too many failed sign-ins"), std::string::npos) << res.body;
    EXPECT_NE(res.body.find("Try again in 1m0s."), std::string::npos) << res.body;
    // The header gives in seconds the same wait that the page words as 1m0s.
    EXPECT_EQ(res.headers.Get("Retry-After"), "60");
  }
  // One second past the 60-second wait. The sign-in then succeeds, so the two attempts refused in
  // between did not prolong it.
  clock.Advance(std::chrono::seconds(61));
  EXPECT_FALSE(browser.SignIn(4321, (*server)->email()).key.empty());
}

TEST(SigninPageTest, RefusesBadRequestsWithAClearPage) {
  auto server = StartServer();
  ASSERT_OK(server);
  Browser browser(**server);
  // One token serves the whole test. It is not used up by a post, so the valid form at the end
  // still succeeds after the refusals.
  const std::string token = browser.Token(4321);
  std::string forged = token;
  // Swaps the last character for one that is sure to differ: "0" becomes "1", and anything else
  // becomes "0".
  forged.back() = forged.back() == '0' ? '1' : '0';

  struct Case {
    std::string name;
    Form form;
    Form headers;
    int status;
    std::string says;
  };
  // None of these forms carries a password, yet the token and origin cases expect 403 and not 400.
  // They therefore also fix the order of checks: where the form came from is judged before what
  // was typed into it.
  const Case cases[] = {
      {"no token",
       {{"port", "4321"}, {"email", "a@b.c"}},
       {},
       403,
       "has expired or did not come from this server"},
      {"forged token", {{"port", "4321"}, {"token", forged}, {"email", "a@b.c"}}, {}, 403, "has expired"},
      {"token of another port",
       {{"port", "4322"}, {"token", token}, {"email", "a@b.c"}},
       {},
       403,
       "has expired"},
      {"bad port",
       {{"port", "http://evil.example/"}, {"token", token}, {"email", "a@b.c"}},
       {},
       400,
       "a number from 1 to 65535; it has &quot;http://evil.example/&quot;"},
      {"other site's origin",
       {{"port", "4321"}, {"token", token}, {"email", "a@b.c"}},
       {{"Origin", "http://evil.example"}},
       403,
       "sent from another site"},
      {"opaque origin",
       {{"port", "4321"}, {"token", token}, {"email", "a@b.c"}},
       {{"Origin", "null"}},
       403,
       "sent from another site"},
      {"cross-site fetch",
       {{"port", "4321"}, {"token", token}, {"email", "a@b.c"}},
       {{"Sec-Fetch-Site", "cross-site"}},
       403,
       "sent from another site"},
      {"not an address",
       {{"port", "4321"}, {"token", token}, {"email", "<img src=x onerror=alert(1)>"}},
       {},
       400,
       R"(value="&lt;img src=x onerror=alert(1)&gt;")"},
      {"no address",
       {{"port", "4321"}, {"token", token}, {"email", "   "}},
       {},
       400,
       "Enter your e-mail address."},
      {"no password",
       {{"port", "4321"}, {"token", token}, {"email", "a@b.c"}},
       {},
       400,
       "Enter your password."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = browser.Post(c.form, c.headers);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.headers.Get("Location"), "");
    EXPECT_EQ(res.headers.Get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(res.body.find(c.says), std::string::npos) << res.body;
    // Checked for every case, though it bites on the one whose address is an img tag; that text
    // may come back only in escaped form.
    EXPECT_EQ(res.body.find("<img"), std::string::npos) << "input must never come back as markup";
  }

  // The same origin and a same-origin fetch are the page's own form.
  auto own = browser.Post({{"port", "4321"},
                           {"token", token},
                           {"email", (*server)->email()},
                           {"password", std::string(kPassword)}},
                          {{"Origin", "http://" + browser.host()}, {"Sec-Fetch-Site", "same-origin"}});
  EXPECT_EQ(own.status, 303);
  // Nothing refused above made an account.
  auto made = (*server)->service().storage().Begin();
  ASSERT_OK(made);
  auto stray = made->AccountByEmail("a@b.c");
  ASSERT_OK(stray);
  EXPECT_FALSE(stray->has_value());
}

TEST(SigninPageTest, ShowRefusesBadPortsAndOtherHosts) {
  auto server = TestServer::Start();
  ASSERT_OK(server);
  Browser browser(**server);
  // Covers an empty value, both ends of the range, a number with too many digits, and text that a
  // lenient parser would accept in part, such as "12a", "+80" or "1e3". The last entry reaches the
  // page as "<script>" and must not be echoed as markup.
  for (std::string port : {"", "0", "65536", "99999999", "12a", "-1", "+80", "1e3", "%3Cscript%3E"}) {
    SCOPED_TRACE(port);
    auto res = browser.Get("/cli-auth?port=" + port);
    EXPECT_EQ(res.status, 400);
    EXPECT_NE(res.body.find("Bad sign-in address"), std::string::npos) << res.body;
    EXPECT_EQ(res.body.find("<script>"), std::string::npos) << res.body;
  }
  // The largest port must still be accepted, so the limit is not off by one.
  auto highest = browser.Get("/cli-auth?port=65535");
  EXPECT_EQ(highest.status, 200);

  // The API's own name does not serve the page; loopback names and addresses do.
  const std::string port = (*server)->base_url().substr((*server)->base_url().rfind(':') + 1);
  struct HostCase {
    std::string host;
    int status;
  };
  // The name is compared without regard to letter case, and a Host may come with or without a
  // port.
  for (const HostCase& c : {HostCase{"api.localhost:" + port, 404}, HostCase{"tomekeep.example", 404},
                            HostCase{"127.0.0.1:" + port, 200}, HostCase{"localhost:" + port, 200},
                            HostCase{"APP.Tomekeep.example", 200}}) {
    SCOPED_TRACE(c.host);
    auto res = browser.Get("/cli-auth?port=4321", c.host);
    EXPECT_EQ(res.status, c.status);
  }
  // The token is fetched through the web app's name, so the Host header is what turns this post
  // into a 404.
  auto api_post = browser.Post({{"port", "4321"}, {"token", browser.Token(4321)}, {"email", "a@b.c"}},
                               {{"Host", "api.localhost:" + port}});
  EXPECT_EQ(api_post.status, 404);
}

TEST(SigninPageTest, FormsExpire) {
  FakeClock clock;
  auto server = StartServer(Signup::kClosed, &clock);
  ASSERT_OK(server);
  Browser browser(**server);
  // Kept and posted twice by hand, since Submit would fetch a fresh token each time and never see
  // one expire.
  const std::string token = browser.Token(4321);
  const Form form = {{"port", "4321"},
                     {"token", token},
                     {"email", (*server)->email()},
                     {"password", std::string(kPassword)}};

  // The form is 14 minutes 59 seconds old here and still good; two seconds more make it 15 minutes
  // 1 second, which is too late.
  clock.Advance(SigninPage::kFormLifetime - std::chrono::seconds(1));
  auto in_time = browser.Post(form);
  EXPECT_EQ(in_time.status, 303);

  clock.Advance(std::chrono::seconds(2));
  auto late = browser.Post(form);
  EXPECT_EQ(late.status, 403);
  // The link repeats the port, so a fresh form still leads to the waiting command-line program.
  EXPECT_NE(late.body.find(R"(<a href="/cli-auth?port=4321">Open a fresh form</a>)"), std::string::npos);
}

TEST(SigninPageTest, OnlyLoopbackPeersUnlessOpened) {
  auto server = StartServer();
  ASSERT_OK(server);
  FakeClock clock;
  // Built directly on the service because a request over the test's own connection comes from
  // loopback, while here the peer address can be set by hand.
  const SigninPage closed((*server)->service(), clock, SigninPeers::kLoopback);
  const SigninPage open((*server)->service(), clock, SigninPeers::kAny);
  SigninRequest req{.host = "app.tomekeep.example",
                    .peer = "192.0.2.7",
                    .port = "4321",
                    .email = (*server)->email(),
                    .password = std::string(kPassword)};
  // With a valid token and the right password, the peer address is the only ground left for
  // refusing.
  req.token = closed.IssueToken(4321);

  for (auto answer : {closed.Show(req), closed.SignIn(req)}) {
    EXPECT_EQ(answer.status, 403);
    EXPECT_NE(answer.html.find("--open-signin"), std::string::npos) << answer.html;
    EXPECT_EQ(answer.location, "");
  }
  // A proxy on this machine makes every peer look local; its header tells.
  Browser browser(**server);
  // The peer is loopback and the token is valid, so the added header alone must cause the 403.
  for (const char* header : {"X-Forwarded-For", "Forwarded"}) {
    SCOPED_TRACE(header);
    httpx::Response res =
        browser.Post({{"port", "4321"}, {"token", browser.Token(4321)}, {"email", "far@example.com"}},
                     {{header, "192.0.2.7"}});
    EXPECT_EQ(res.status, 403);
    EXPECT_NE(res.body.find("--open-signin"), std::string::npos) << res.body;
  }

  EXPECT_EQ(open.Show(req).status, 200);
  // A new token is needed because each page signs with its own secret, so the one issued by closed
  // would be refused here.
  req.token = open.IssueToken(4321);
  SigninAnswer signed_in = open.SignIn(req);
  EXPECT_EQ(signed_in.status, 303);
  EXPECT_TRUE(signed_in.location.starts_with("http://127.0.0.1:4321/callback?key=tk_")) << signed_in.location;
  // A token is bound to the page that issued it.
  EXPECT_FALSE(closed.TokenValid(open.IssueToken(4321), 4321));
}

TEST(SigninPageTest, PeerAndTextHelpers) {
  struct PeerCase {
    std::string address;
    bool loopback;
  };
  for (const PeerCase& c :
       {PeerCase{"127.0.0.1", true}, PeerCase{"127.8.9.10", true}, PeerCase{"::1", true},
        PeerCase{"::ffff:127.0.0.1", true}, PeerCase{"10.0.0.1", false}, PeerCase{"128.0.0.1", false},
        PeerCase{"::ffff:192.0.2.1", false}, PeerCase{"127.evil.example", false}, PeerCase{"", false}}) {
    EXPECT_EQ(IsLoopbackPeer(c.address), c.loopback) << c.address;
  }
  EXPECT_EQ(QueryEscape("tk_AZaz09-._~"), "tk_AZaz09-._~");
  // Escaping works on bytes, so "é" becomes its two UTF-8 bytes, %C3%A9. A space is written %20
  // and a plus %2B, which keeps the two apart for readers that take "+" as a space.
  EXPECT_EQ(QueryEscape("a+b@c.d&e=f g/é"), "a%2Bb%40c.d%26e%3Df%20g%2F%C3%A9");
  // The ampersands of the references written must not be escaped again: "<" gives "&lt;" and not
  // "&amp;lt;".
  EXPECT_EQ(HtmlEscape(R"(<a href="x">'&'</a>)"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}

}  // namespace
}  // namespace vq::server
